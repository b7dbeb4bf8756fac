/*
 * Checks TVariable, a value that carries its type at run time, and the sort TQuickSort. Values go
 * in through the typed setters and come out through the As... methods, which leave the type alone,
 * while MakeNumeric, ConvertTo and the operators change the variable they are called on. A failed
 * conversion or calculation throws EScriptException, and several tests then check that the old
 * value is still there. The decimal separator is a shared setting, so a test that changes it must
 * put '.' back. The sort knows only positions and leaves comparing and exchanging to callbacks.
 */
#include "vantrel/ui/grid/Variables.h"
#include "platform/core/DateTime.h"
#include "vantrel/engine/run/Program.h"
#include "vantrel/ui/grid/QuickSort.h"

#include <gtest/gtest.h>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace {

// One value of each type, set through its writer.
struct Value {
    // Boolean, Integer, Float and DateTime take their value from num, String from text. The
    // defaults let a row such as {TVarType::Null} give just the type.
    TVarType type;
    double num = 0;
    const char* text = "";
};

void Put(TVariable& v, const Value& x) {
    switch (x.type) {
    case TVarType::Null: v.Clear(); break;
    case TVarType::Boolean: v.SetAsBoolean(x.num != 0); break;
    case TVarType::Integer: v.SetAsInteger(static_cast<int32_t>(x.num)); break;
    case TVarType::Float: v.SetAsFloat(x.num); break;
    case TVarType::DateTime: v.SetAsDateTime(x.num); break;
    case TVarType::String: v.SetAsString(x.text); break;
    }
}

// Reads: "!" as expected text means the conversion error.
struct ReadRow {
    const char* name;
    Value in;
    const char* asString;
    int32_t asInteger;  // ignored when intError
    bool intError;
    double asFloat;  // NaN: error
    bool asBoolean;
};

class ConversionTable : public ::testing::TestWithParam<ReadRow> {};

TEST_P(ConversionTable, Reads) {
    const ReadRow& r = GetParam();
    TVariable v("cell");
    Put(v, r.in);
    if (std::string(r.asString) != "!") {
        EXPECT_EQ(v.AsString(), r.asString);
    }
    if (r.intError) {
        try {
            v.AsInteger();
            ADD_FAILURE() << "no conversion error";
        } catch (const EScriptException& e) {
            EXPECT_STREQ(e.what(), "Illegal type conversion on cell");
            // dynamic_cast gives null for a missing object as well as for one of another type, so
            // both fail here.
            EXPECT_NE(dynamic_cast<TVariableError*>(e.ErrorObject.get()), nullptr);
        }
    } else {
        EXPECT_EQ(v.AsInteger(), r.asInteger);
    }
    // NaN has two meanings in asFloat: for a string it marks an expected error, for the FloatNaN
    // row it is the value itself, which must come through unchanged. NaN compares unequal even to
    // itself, so that case needs isnan instead of EXPECT_DOUBLE_EQ.
    if (std::isnan(r.asFloat) && r.in.type == TVarType::String)
        EXPECT_THROW(v.AsFloat(), EScriptException);
    else if (std::isnan(r.asFloat))
        EXPECT_TRUE(std::isnan(v.AsFloat()));
    else
        EXPECT_DOUBLE_EQ(v.AsFloat(), r.asFloat);
    // Reading as a boolean raises no error in any row. For strings it is not a test for a nonzero
    // number: "12" and "yes" are false, "true" and "Tx" are true.
    EXPECT_EQ(v.AsBoolean(), r.asBoolean);
    EXPECT_EQ(v.VarType, r.in.type) << "a read never changes the variable";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range rows sit right at
// the edges: -2147483648.0 still fits an int32_t, while -2147483649.0 and 2147483648.0 are each
// one step outside and must raise. Text is treated more strictly than a number: a float with a
// fraction is rounded, but the string "1.5" is refused as an integer.
INSTANTIATE_TEST_SUITE_P(
    Variables, ConversionTable,
    ::testing::Values(
        ReadRow{"Null", {TVarType::Null}, "", 0, false, 0, false},
        ReadRow{"True", {TVarType::Boolean, 1}, "True", 1, false, 1, true},
        ReadRow{"False", {TVarType::Boolean, 0}, "False", 0, false, 0, false},
        ReadRow{"Integer", {TVarType::Integer, -7}, "-7", -7, false, -7, true},
        ReadRow{"FloatHalfDown", {TVarType::Float, 2.5}, "2.5", 2, false, 2.5, true},
        ReadRow{"FloatHalfUp", {TVarType::Float, 3.5}, "3.5", 4, false, 3.5, true},
        ReadRow{"FloatNaN", {TVarType::Float, kNaN}, "!", 0, true, kNaN, true},
        ReadRow{"FloatInfinity", {TVarType::Float, kInf}, "!", 0, true, kInf, true},
        ReadRow{
            "FloatAbove32Bits", {TVarType::Float, 2147483648.0}, "2147483648", 0, true, 2147483648.0, true},
        ReadRow{"FloatBelow32Bits",
                {TVarType::Float, -2147483649.0},
                "-2147483649",
                0,
                true,
                -2147483649.0,
                true},
        ReadRow{"FloatAtInt32Min",
                {TVarType::Float, -2147483648.0},
                "-2147483648",
                INT32_MIN,
                false,
                -2147483648.0,
                true},
        ReadRow{"DateTimeOutOf32Bits", {TVarType::DateTime, 1e12}, "!", 0, true, 1e12, true},
        ReadRow{"StringInteger", {TVarType::String, 0, "12"}, "12", 12, false, 12, false},
        ReadRow{"StringFloat", {TVarType::String, 0, "1.5"}, "1.5", 0, true, 1.5, false},
        ReadRow{"StringWord", {TVarType::String, 0, "abc"}, "abc", 0, true, kNaN, false},
        ReadRow{"StringTrue", {TVarType::String, 0, "true"}, "true", 0, true, kNaN, true},
        ReadRow{"StringTx", {TVarType::String, 0, "Tx"}, "Tx", 0, true, kNaN, true},
        ReadRow{"StringYes", {TVarType::String, 0, "yes"}, "yes", 0, true, kNaN, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A float's text and a string's float use the user's decimal separator, and only it.
struct SeparatorRow {
    const char* name;
    char separator;
    double value;
    const char* text;    // AsString of the float
    const char* string;  // a string read back as a float
    double read;         // NaN: the conversion error
};

class DecimalSeparator : public ::testing::TestWithParam<SeparatorRow> {
  protected:
    // Runs after a failed assertion too. Without it a comma would stay in the shared settings and
    // break later tests that expect texts such as "2.5".
    void TearDown() override { plat::FormatSettings().DecimalSeparator = '.'; }
};

TEST_P(DecimalSeparator, FloatTextsFollowTheUsersFormat) {
    const SeparatorRow& r = GetParam();
    plat::FormatSettings().DecimalSeparator = r.separator;
    TVariable f("f");
    f.SetAsFloat(r.value);
    EXPECT_EQ(f.AsString(), r.text);
    TVariable s("s");
    s.SetAsString(r.string);
    if (std::isnan(r.read)) {
        EXPECT_THROW(s.AsFloat(), EScriptException);
        EXPECT_THROW(s.MakeNumeric(), EScriptException);
    } else {
        EXPECT_DOUBLE_EQ(s.AsFloat(), r.read);
        s.MakeNumeric();
        EXPECT_EQ(s.VarType, TVarType::Float);
    }
}

// The refusing rows show that the other separator is not skipped or accepted as a second choice:
// with a comma set, "2.25" is neither 2.25 nor 225 but an error.
INSTANTIATE_TEST_SUITE_P(Variables, DecimalSeparator,
                         ::testing::Values(SeparatorRow{"CommaWrites", ',', 1.5, "1,5", "2,25", 2.25},
                                           SeparatorRow{"CommaRefusesPoint", ',', -0.5, "-0,5", "2.25",
                                                        std::numeric_limits<double>::quiet_NaN()},
                                           SeparatorRow{"PointWrites", '.', 1.5, "1.5", "2.25", 2.25},
                                           SeparatorRow{"PointRefusesComma", '.', 1e20, "1E20", "2,25",
                                                        std::numeric_limits<double>::quiet_NaN()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's start takes the separator from the user's locale.
TEST(Variables, TheProgramStartTakesTheLocalesSeparator) {
    const QLocale before;
    // Must come before Start, which takes the separator from the default locale in force at that
    // moment.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TProgram program;
        program.Start();
        EXPECT_EQ(plat::FormatSettings().DecimalSeparator, ',');
        TVariable f("f");
        f.SetAsFloat(0.25);
        EXPECT_EQ(f.AsString(), "0,25");
        program.Stop();
    }
    // Both the locale and the separator outlive this test, and a plain TEST has no TearDown of the
    // fixture above to reset them.
    QLocale::setDefault(before);
    plat::FormatSettings().DecimalSeparator = '.';
}

TEST(Variables, DateTimeTextAndUnnamedError) {
    TVariable v;
    v.SetAsString("2024-03-05 06:30:00");
    // A date-time is one number, the date's part plus the time's part, so the expected value is
    // their sum.
    EXPECT_DOUBLE_EQ(v.AsDateTime(), plat::EncodeDate(2024, 3, 5) + plat::EncodeTime(6, 30, 0, 0));
    v.SetAsString("2024-03-05");  // no blank: no time part
    try {
        v.AsDateTime();
        ADD_FAILURE();
    } catch (const EScriptException& e) {
        // The variable was built without a name, so the message ends right after "on" and its
        // blank.
        EXPECT_STREQ(e.what(), "Illegal type conversion on ");
    }
}

TEST(Variables, ConvertAndChangeEvents) {
    TVariable v("x");
    int changes = 0;
    v.OnChange = [&](TCustomVariable*) { ++changes; };
    v.SetAsString("1.5");
    v.MakeNumeric();  // the integer conversion fails first
    EXPECT_EQ(v.VarType, TVarType::Float);
    EXPECT_DOUBLE_EQ(v.AsFloat(), 1.5);
    changes = 0;
    // ConvertTo(0) makes the variable null without an event, whereas the Clear that follows raises
    // one although the variable is null already. The counter is set to 0 first because the earlier
    // calls may have raised events of their own.
    v.ConvertTo(0);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(v.IsNull());
    v.Clear();
    EXPECT_EQ(changes, 1);
    v.SetAsString("abc");
    EXPECT_THROW(v.ConvertTo(2), EScriptException);
    EXPECT_EQ(v.VarType, TVarType::String) << "a failed conversion leaves the value";
    EXPECT_THROW(v.MakeNumeric(), EScriptException);
}

TEST(Variables, Operators) {
    TVariable a("a"), b("b");
    int aChanges = 0;
    a.OnChange = [&](TCustomVariable*) { ++aChanges; };
    a.SetAsString("12");
    b.SetAsInteger(9);
    aChanges = 0;
    // The operators write their result into the left operand, so a turns from a string into a
    // Boolean. The comparison is by number: 12 < 9 is false, while as texts "12" would come before
    // "9".
    a.NumLess(b);
    EXPECT_EQ(aChanges, 2) << "made numeric, then the result";
    EXPECT_EQ(a.VarType, TVarType::Boolean);
    EXPECT_FALSE(a.AsBoolean());

    a.SetAsInteger(7);
    b.SetAsInteger(2);
    // The operand types choose the kind of division, not the values: 7 / 2 with two integers gives
    // the integer 3, and the same 7 divided by the float 2.0 gives 3.5.
    a.Divide(b);
    EXPECT_EQ(a.VarType, TVarType::Integer);
    EXPECT_EQ(a.AsInteger(), 3);
    a.SetAsInteger(7);
    b.SetAsFloat(2.0);
    a.Divide(b);
    EXPECT_EQ(a.VarType, TVarType::Float);
    EXPECT_DOUBLE_EQ(a.AsFloat(), 3.5);

    a.SetAsInteger(-7);
    b.SetAsInteger(2);
    // The remainder takes the sign of the left operand: -7 / 2 is cut to -3, and -7 - (-3 * 2)
    // leaves -1.
    a.Modulo(b);
    EXPECT_EQ(a.AsInteger(), -1);
    a.SetAsInteger(6);
    b.SetAsInteger(3);
    // Works bit by bit on integers: binary 110 and 011 give 101, which is 5.
    a.XorWith(b);
    EXPECT_EQ(a.AsInteger(), 5);
    a.SetAsString("ab");
    b.SetAsString("aB");
    a.StrLess(b);
    EXPECT_FALSE(a.AsBoolean()) << "'b' (98) is above 'B' (66)";
    a.SetAsString("x");
    b.SetAsInteger(1);
    a.Concat(b);
    EXPECT_EQ(a.AsString(), "x1");
}

// Integer results that do not fit 32 bits, and divisions by zero, raise and leave the
// left operand as it was.
struct OverflowRow {
    const char* name;
    int32_t a, b;
    void (TCustomVariable::*op)(TCustomVariable&);
};

class IntegerGuards : public ::testing::TestWithParam<OverflowRow> {};

TEST_P(IntegerGuards, RaiseAndKeepSelf) {
    const OverflowRow& r = GetParam();
    TVariable a("a"), b("b");
    a.SetAsInteger(r.a);
    b.SetAsInteger(r.b);
    // The outer parentheses are needed because a call binds tighter than .* does.
    EXPECT_THROW((a.*r.op)(b), EScriptException);
    EXPECT_EQ(a.VarType, TVarType::Integer);
    EXPECT_EQ(a.AsInteger(), r.a);
}

// 65536 * 65536 is 2^32, whose low 32 bits are all 0, so a wrapped product would pass for a plain
// zero. INT32_MIN / -1 is 2147483648, one more than INT32_MAX, which makes it the one integer
// quotient that overflows.
INSTANTIATE_TEST_SUITE_P(
    Variables, IntegerGuards,
    ::testing::Values(OverflowRow{"AddOverflow", INT32_MAX, 1, &TCustomVariable::Add},
                      OverflowRow{"SubtractOverflow", INT32_MIN, 1, &TCustomVariable::Subtract},
                      OverflowRow{"MultiplyOverflow", 65536, 65536, &TCustomVariable::Multiply},
                      OverflowRow{"DivideMinByMinusOne", INT32_MIN, -1, &TCustomVariable::Divide},
                      OverflowRow{"IntDivideMinByMinusOne", INT32_MIN, -1, &TCustomVariable::IntDivide},
                      OverflowRow{"DivideByZero", 1, 0, &TCustomVariable::Divide},
                      OverflowRow{"IntDivideByZero", 1, 0, &TCustomVariable::IntDivide},
                      OverflowRow{"ModuloByZero", 1, 0, &TCustomVariable::Modulo}),
    [](const auto& info) { return std::string(info.param.name); });

// The true remainder is 0 and fits, so unlike the division this must not raise. It still needs
// care, because in C++ INT32_MIN % -1 is undefined: the quotient behind it overflows.
TEST(Variables, ModuloOfMinByMinusOneIsZero) {
    TVariable a, b;
    a.SetAsInteger(INT32_MIN);
    b.SetAsInteger(-1);
    a.Modulo(b);
    EXPECT_EQ(a.AsInteger(), 0);
}

// --- quicksort --------------------------------------------------------------------------

// The callbacks see only positions; they compare through an index table and exchange
// only the table, as the grid does.
struct IndexTable {
    std::vector<int> data;
    std::vector<int> index;
    int compares = 0;
    TQuickSort sort;
    // data is declared before index and so is filled first; index(data.size()) depends on that
    // order. The callbacks below hold this, so the object must stay where it was built and not be
    // copied or moved.
    explicit IndexTable(std::vector<int> d) : data(std::move(d)), index(data.size()) {
        std::iota(index.begin(), index.end(), 0);
        sort.OnCompare = [this](TQuickSort*, int32_t i, int32_t j, int32_t& r) {
            ++compares;
            // A position leads to a row number in index, and that row number to the value in data,
            // which itself never moves.
            const int a = data[size_t(index[size_t(i)])], b = data[size_t(index[size_t(j)])];
            r = a < b ? -1 : (a > b ? 1 : 0);
        };
        sort.OnExchange = [this](TQuickSort*, int32_t i, int32_t j) {
            std::swap(index[size_t(i)], index[size_t(j)]);
        };
    }
};

TEST(QuickSort, SortsIndexTablesOfEveryShape) {
    // The fixed seed gives the same data in every run, so a failure can be repeated. The four
    // shapes are random values, rising, falling, and random values from 0 to 2, which are full of
    // duplicates.
    std::mt19937 rng(23);
    for (int n : {2, 3, 5, 16, 100, 1000}) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<int> d(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                d[size_t(i)] = shape == 0   ? int(rng() % 1000)
                               : shape == 1 ? i
                               : shape == 2 ? n - i
                                            : int(rng() % 3);
            IndexTable t(d);
            t.sort.Sort(0, n - 1);
            std::vector<int> sorted = t.index;
            // Sorting a copy of the index must give 0 to n - 1. The order check below would not
            // notice a row that was lost while another appeared twice.
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[size_t(i)], i) << "a permutation, n=" << n;
            for (int i = 1; i < n; ++i)
                ASSERT_LE(d[size_t(t.index[size_t(i - 1)])], d[size_t(t.index[size_t(i)])])
                    << "n=" << n << " shape=" << shape;
        }
    }
}

TEST(QuickSort, SubRangeOnly) {
    IndexTable t({9, 8, 7, 6, 5});
    // Both bounds belong to the range. Rows 1, 2 and 3 hold 8, 7 and 6 and come out as 3, 2, 1,
    // while the 9 and the 5 outside keep their places.
    t.sort.Sort(1, 3);
    EXPECT_EQ(t.index, (std::vector<int>{0, 3, 2, 1, 4}));
}

TEST(QuickSort, OneElementEmptyRangeAndMissingEvents) {
    IndexTable t({4, 2});
    std::vector<std::pair<int, int>> calls;
    // Copied before the event is replaced, so that the counting callback can pass the call on
    // without calling itself.
    auto compare = t.sort.OnCompare;
    t.sort.OnCompare = [&](TQuickSort* s, int32_t i, int32_t j, int32_t& r) {
        calls.emplace_back(i, j);
        compare(s, i, j, r);
    };
    int exchanges = 0;
    t.sort.OnExchange = [&](TQuickSort*, int32_t, int32_t) { ++exchanges; };
    t.sort.Sort(1, 1);
    // A range of one element is still compared, twice and with itself, so a compare callback must
    // cope with i == j.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}}));
    EXPECT_EQ(exchanges, 0);
    calls.clear();
    t.sort.Sort(1, 0);
    t.sort.Sort(0, -1);
    EXPECT_TRUE(calls.empty()) << "an empty range returns at once";

    TQuickSort bare;
    // Only the compare event is set. Sort must notice the missing exchange event before it
    // compares anything, which the empty calls list at the end confirms.
    bare.OnCompare = t.sort.OnCompare;
    try {
        bare.Sort(0, 1);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Quicksort: Event(s) not assigned");
    }
    EXPECT_TRUE(calls.empty());
}

}  // namespace
