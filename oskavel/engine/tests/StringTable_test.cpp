/*
 * Pins down the program's numbered texts: what a number returns, how its fields are filled from
 * string arguments, and how a text made of several lines is split. The expected texts are a second
 * copy written out here, so a change of wording has to be made in both places. An unknown number
 * yields an empty text instead of an error, and a missing argument or line is likewise treated as
 * empty.
 */
#include "oskavel/engine/base/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FormatRow {
    const char* name;
    unsigned id;
    // The arguments are ready-made strings even for numeric fields, so a row formats its own
    // numbers.
    std::vector<std::string> args;
    const char* text;
};

class StringTableFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(StringTableFormat, FillsTheFieldsInOrder) {
    EXPECT_EQ(FormatResString(GetParam().id, GetParam().args), GetParam().text);
}

// A field is replaced whole, whatever its conversion: "Read file in %0.2fs (%s)" swaps %0.2f for
// the given "0.25" and keeps the literal s behind it, so rounding is up to the caller. With no
// argument the field vanishes and the text around it stays, which is why the timed-out row ends in
// a space. An unknown number gives an empty text even when arguments are passed.
INSTANTIATE_TEST_SUITE_P(
    Table, StringTableFormat,
    ::testing::Values(
        FormatRow{"Retrying",
                  kStrRetrying,
                  {"/a", "Timed out", "3"},
                  "Retrying /a - Timed out (3 attempts remaining)"},
        FormatRow{"NoFields", kStrTimeLimit, {}, "Time limit exceeded."},
        FormatRow{"PrecisionField", 41458, {"0.25", "http://h/"}, "Read file in 0.25s (http://h/)"},
        // An argument is text, never a format: its own fields stay as they are.
        FormatRow{"ArgumentNotRead", kStrErrorConnecting, {"h%s", "%d"}, "Error connecting to h%s - %d"},
        FormatRow{"MissingArgumentEmpty", kStrTimedOutConnecting, {}, "Timed out connecting to "},
        FormatRow{"UnknownNumber", 1, {"x"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringTable, OneTextPerNumber) {
    // The variant the program uses, where the table once held two.
    EXPECT_EQ(LoadResString(41485), "No URL Selected");
    // Differs from 41485 in the case of one letter, so each number needs its own entry.
    EXPECT_EQ(LoadResString(42449), "No URL selected");
    // LoadResString hands the pattern back unfilled; replacing the fields is the work of
    // FormatResString.
    EXPECT_EQ(LoadResString(kStrPending), "%d pending");
    EXPECT_EQ(LoadResString(0), "");
}

// Every number a text is cited by, with its exact text.
struct TextRow {
    unsigned id;
    const char* text;
};

// Compared character by character, so blanks at either end, & marks and repeated newlines count.
// Texts 41528 and 41529 need their closing \r\n, which ends a header line in HTTP. The order of
// the rows does not matter here, since each one is looked up by its number.
constexpr TextRow kTexts[] = {
    {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {117, "Wizard"},
    {209, "Oskavel\n\nOskav\nOskavel URL Profiles (*.oskv)\n.oskv\nOskavel.Document\nOskavel URL Profile"},
    {1150, "Downloaded %s"},
    {1151, "File submitted to GetRight (%s)"},
    {1157, "GetRight could not be found."},
    {32780, "Read %d entries in batch file '%s'."},
    {32825, "%d pending"},
    {32826, "%d to resume"},
    {41446, "URL/Title"},
    {41447, "Size"},
    {41448, "Type"},
    {41449, "Status"},
    {41450, "Last Modified"},
    {41451, "Information"},
    {41456, "Cannot close whilst a download is in progress.\n\nWould you like to end the current download?"},
    {41457, "Error downloading %s - %s"},
    {41458, "Read file in %0.2fs (%s)"},
    {41459, "Starting download at %s..."},
    {41464, "Downloading links from '%s'"},
    {41466, "Time limit exceeded."},
    {41467,
     "The local file:\n\n%s\n\ncould not be found. Try re-running the download with different filter "
     "settings to "
     "ensure this URL is included."},
    {41468, "A serious unknown error occurred (exception)."},
    {41470, "Status: %s"},
    {41471, "%s redirected to %s"},
    {41475,
     "%d links processed, %d binary, %d html. %d failed, %d skipped (unchanged), %s downloaded in %s. Data "
     "transfer rate: %s/sec."},
    {41480, "MS Sans Serif"},
    {41483, "Saved as %s"},
    {41484, " - [Working Offline]"},
    {41485, "No URL Selected"},
    {41486, "Download complete"},
    {41487, "Download aborted."},
    {41488, "Resumed as %s"},
    {41492, "Pending"},
    {41493, "Failed"},
    {41494, "Reading"},
    {41495, "Complete"},
    {41496, "Oskavel Options"},
    {41497, "n/a"},
    {41502, "text/html;text/plain;image/jpeg;image/gif;audio/wav;application/zip;video/mpeg;audio/midi"},
    {41503, "Timed out"},
    {41506, "Error sending request for %s"},
    {41507, "Timed out connecting to %s"},
    {41508, "Error connecting to %s - %s"},
    {41509, "Skipped"},
    {41510, " (batch) "},
    {41513, "Read local file %s"},
    {41514, "%s/sec"},
    {41516, "%d threads"},
    {41517, "URL removed from download by user."},
    {41519, "Retrying %s - %s (%d attempts remaining)"},
    {41520,
     "Oskavel requires Microsoft Internet Explorer v4 or later to run correctly, but it does not appear to "
     "be "
     "installed on your system.\n\nSome features may be disabled or the application may not work at all."},
    // The folder separator of this system.
    {41522, "%s/Oskavel Sites"},
    {41525, "Service temporarily unavailable"},
    {41527, "%s remaining"},
    {41528, "Authorization: Basic %s\r\n"},
    {41529, "Proxy-Authorization: Basic %s\r\n"},
    {41530, "Oskavel v%0.1f"},
    {41531, "Change Internet &Password"},
    {41532, "Change Proxy Pass&word"},
    {41533, "Set Internet &Password"},
    {41534, "Oskavel v%s Available"},
    {41535, "'NoFollow' HTML tag prohibits Oskavel from following links on page %s."},
    {41536, "Failed check for new version of Oskavel."},
    {41537, "Modem disconnected."},
    {41538, "Connection to the internet failed."},
    {41539, "Set Proxy Pass&word"},
    {41541, "Access denied to %s on %s (robots.txt file prohibits access)"},
    {41542, "Downloading %s"},
    {41543, "Reading robots file."},
    {41544, "Initialising connection"},
    {41545, "Thread ended"},
    {41547, "Requesting %s..."},
    {41548, "Received response"},
    {41550, "Received response - file unchanged"},
    {41552, "This will clear the current download. Are you sure?"},
    {41553, "Resuming download."},
    {41554, "Waiting between objects (%ds remaining)..."},
    {41556, "Select a directory in which local sites should be saved"},
    {41557, "Select a directory to which the Oskavel logfile will be written."},
    {41558, "Connecting to Internet..."},
    {41559, "Resuming %s (%s of %s already read)"},
    {41563, "Unchanged"},
    {42446,
     "An error occurred whilst reading your previous session's settings - this may be due to a corrupted "
     "registry entry. The original Oskavel defaults will be used instead."},
    {42448, "Failed to open output file for %s (%s)."},
    {42449, "No URL selected"},
    {42450, "Nothing to do! (perhaps no links matched the filter criteria?)"},
    {57344, "Oskavel"},
};

// EXPECT_EQ goes on after a mismatch, so one run reports all wrong texts, each with its number.
TEST(StringTable, EachNumberHoldsItsExactText) {
    for (const TextRow& row : kTexts) EXPECT_EQ(LoadResString(row.id), row.text) << "string " << row.id;
}

// Texts whose value is this program's own: only their form is fixed.
TEST(StringTable, AddressesAndTheConditionsOfUseHaveTheirForm) {
    // With start position 0, rfind can match at the front only: it returns 0 when the text begins
    // with the prefix and npos otherwise, without scanning the rest.
    for (unsigned id : {41504u, 1160u, 1161u})
        EXPECT_EQ(LoadResString(id).rfind("https://", 0), 0u) << "string " << id;
    // The feedback text must be a mail link that already carries a subject; what else it contains
    // is left open.
    const std::string feedback = LoadResString(41505);
    EXPECT_EQ(feedback.rfind("mailto:", 0), 0u);
    EXPECT_NE(feedback.find("subject=Oskavel"), std::string::npos);
    // Just the opening words are compared, so the remainder can be reworded without touching this
    // test.
    EXPECT_EQ(
        LoadResString(41546).rfind("IMPORTANT NOTE: \n\nPlease try to be thoughtful when using Oskavel.", 0),
        0u);
    EXPECT_FALSE(LoadResString(169).empty()) << "the tray icon's tip";
}

// Checks the table itself instead of the wording, through the list of numbers that ResStringIds
// returns.
TEST(StringTable, NoNumberIsHeldTwice) {
    const std::vector<unsigned> ids = ResStringIds();
    // An empty list would let both loops below pass without checking anything.
    ASSERT_FALSE(ids.empty());
    // Strictly increasing: no number twice, and the look-up by number finds each one.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "at " << ids[i];
    // An unknown number also gives an empty text, so a non-empty one shows that the look-up
    // reaches the entry. It follows that no entry may be empty.
    for (unsigned id : ids) EXPECT_FALSE(LoadResString(id).empty()) << "string " << id;
}

// Fields are counted from 0 and split at each newline, and an empty one keeps its place:
// "Oskavel\n\nOskav" has Oskavel as field 0, nothing as field 1 and Oskav as field 2. Field 6 is
// the last of the template, so 7 lies past the end and gives an empty text, as does a field of the
// unknown number 1.
TEST(StringTable, FieldsOfTheDocumentTemplate) {
    EXPECT_EQ(LoadResStringField(kStrDocTemplate, 0), "Oskavel");
    EXPECT_EQ(LoadResStringField(kStrDocTemplate, 1), "");
    EXPECT_EQ(LoadResStringField(kStrDocTemplate, 3), "Oskavel URL Profiles (*.oskv)");
    EXPECT_EQ(LoadResStringField(kStrDocTemplate, 6), "Oskavel URL Profile");
    EXPECT_EQ(LoadResStringField(kStrDocTemplate, 7), "");
    EXPECT_EQ(LoadResStringField(1, 0), "");
}

}  // namespace
