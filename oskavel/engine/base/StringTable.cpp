/*
 * Looks up the program's texts by number in a constant table and fills in their printf-style
 * fields. LoadResString does the searching; LoadResStringField cuts its result at newlines and
 * FormatResString walks it for fields, so both start from an empty text when the number is
 * unknown. The table is never written and every result is a fresh copy, so calls need no lock and
 * no particular order.
 */
#include "oskavel/engine/base/StringTable.h"

#include "oskavel/engine/base/ProductInfo.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

struct Entry {
    // Key of the binary search in LoadResString. A new entry must go in at its ascending place, or
    // the search can miss it or its neighbours; of two entries with the same number only the first
    // would be found.
    unsigned id;
    // Points at a literal or at a constant from ProductInfo.h, so it is valid for the whole run
    // and is never freed.
    const char* text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {117, "Wizard"},
    {169, "Oskavel"},
    {209, "Oskavel\n\nOskav\nOskavel URL Profiles (*.oskv)\n.oskv\nOskavel.Document\nOskavel URL Profile"},
    {1150, "Downloaded %s"},
    {1151, "File submitted to GetRight (%s)"},
    {1157, "GetRight could not be found."},
    {1160, "https://getright.example/"},
    {1161, "https://www.qt.io/"},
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
     "settings to ensure this URL is included."},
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
    {41504, kOskavelWebAddress},
    {41505, kOskavelFeedbackUrl},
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
    {41546,
     "IMPORTANT NOTE: \n\nPlease try to be thoughtful when using Oskavel. Every object it fetches costs the "
     "server's owner bandwidth: limit a crawl to the part of a site you need, keep the number of threads "
     "low, "
     "and ask the site's administrator before downloading a large site."},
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

}  // namespace

// Follows the table's order, so the numbers come back ascending.
std::vector<unsigned> ResStringIds() {
    std::vector<unsigned> ids;
    for (const Entry& e : kStrings) ids.push_back(e.id);
    return ids;
}

// Treats a text as fields separated by newlines, counted from 0. For 209, index 0 gives "Oskavel",
// index 1 the empty field between the two newlines, and index 2 "Oskav".
std::string LoadResStringField(unsigned id, size_t index) {
    const std::string text = LoadResString(id);
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = text.find('\n', start);
        // Too few newlines for this index. The caller gets the same empty string as for a field
        // that is present but empty, so the two cannot be told apart: 209 has fields 0 to 6, and
        // index 7 ends here.
        if (start == std::string::npos) return {};
        ++start;
    }
    const size_t end = text.find('\n', start);
    // The last field has no newline after it and runs to the end of the text.
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string LoadResString(unsigned id) {
    const auto* end = std::end(kStrings);
    const auto* it =
        std::lower_bound(std::begin(kStrings), end, id, [](const Entry& e, unsigned n) { return e.id < n; });
    // lower_bound gives the first entry whose number is not below id, which need not be a match:
    // 101 lands on 117, and anything above 57344 lands on end. The end test must come first, since
    // end cannot be dereferenced.
    return it != end && it->id == id ? std::string(it->text) : std::string();
}

// Copies the text and swaps each field for the next argument. The conversion letter is not checked
// against anything, because arguments are already strings; arguments left over are ignored.
std::string FormatResString(unsigned id, const std::vector<std::string>& args) {
    const std::string format = LoadResString(id);
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // A '%' that is the last character cannot begin a field and is copied like ordinary text.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        // A field: flags, width, precision and length, then its conversion letter.
        size_t j = i + 1;
        // 'l' counts as part of the field, so "%ld" ends at its 'd'. The scan stops at the first
        // other character: in "%ds" the field is "%d" and the 's' stays as text. The cast is
        // needed because isdigit is undefined for negative char values.
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) ||
                                     format[j] == '.' || format[j] == '-' || format[j] == 'l'))
            ++j;
        // No letter follows, so this is not a field. Only the '%' is copied and i stays on it, so
        // the characters scanned past are then copied in turn: "%5)" comes out unchanged.
        if (j >= format.size() || !std::isalpha(static_cast<unsigned char>(format[j]))) {
            out += format[i];
            continue;
        }
        // The argument goes straight to the output, while the loop reads only the format, so a '%'
        // inside a URL is not taken for a field.
        if (arg != args.end()) out += *arg++;
        // Leaves i on the conversion letter; the loop's own step then moves past it.
        i = j;
    }
    return out;
}
