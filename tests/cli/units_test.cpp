/*
 * Checks three pieces of the command line code in memory, with no files: splitting words into
 * options and operands, matching addresses against a network, and writing bytes as JSON strings.
 * The first two are driven by tables: a struct holds one input with its expected results, a TEST_P
 * body runs once for each row, and the rows are listed in the INSTANTIATE_TEST_SUITE_P below it.
 * Refused networks and JSON use plain tests that loop over their own small tables. The tests share
 * only constant tables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "cli/subnet.hpp"
#include "support/cases.hpp"

namespace logutil::cli {
namespace {

// Arguments.

const OptionRule rules[] = {
    {"list", 'l', true}, {"dry-run", 'n', false}, {"format", 'f', true}, {"help", 'h', false}};

// Rows are filled by position: the inner braces go to the NamedCase base, then the fields follow
// in the order declared here. Swapping two fields of the same type would still compile and change
// what every row means.
struct ArgumentCase : testing::NamedCase {
    std::vector<std::string> words;
    // A flag has an empty value, so -n reads "dry-run=;". Name order, not the order of the words,
    // decides: "--list=--dry-run" followed by "-f--dry-run" still puts format first.
    std::string options;  // name=value;... in name order
    std::vector<std::string> operands;
    // Empty when the words must parse; otherwise the whole message, compared exactly.
    std::string error;
};

class ArgumentsParse : public ::testing::TestWithParam<ArgumentCase> {};

// One string carries the outcome of parsearguments: empty on success, the message on failure. It
// is compared first, as it decides whether the other results mean anything.
TEST_P(ArgumentsParse, AsUnixCommandsRead) {
    const ArgumentCase& c = GetParam();
    Arguments arguments;
    EXPECT_EQ(parsearguments(c.words, rules, arguments), c.error);
    // After an expected error nothing is claimed about what was left in arguments, so the empty
    // options and operands in those rows are fillers and not expectations.
    if (!c.error.empty()) {
        return;
    }
    // Flattening the options lets one comparison catch a missing, an extra and a wrong one. Names
    // are the long ones even when a letter was typed: "-l a.txt" must give "list=a.txt;".
    std::string options;
    for (const auto& [name, value] : arguments.options) {
        options += name + "=" + value + ";";
    }
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(arguments.operands, c.operands);
}

// In "-nfjson" the n takes no value, so reading goes on to f, which takes the rest, "json", as its
// value. A separate next word is refused as a value only when it is the long form of an option in
// rules: "--list -n" gives the value "-n" and "--list --iplist.txt" is accepted, but "--list
// --dry-run" is an error. Repeating a flag is harmless, while repeating an option with a value is
// an error, even when the spellings differ.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentsParse,
    ::testing::Values(
        ArgumentCase{{"LongWithEquals"}, {"--list=a.txt", "x.log"}, "list=a.txt;", {"x.log"}, ""},
        ArgumentCase{
            {"LongWithNextWord"}, {"--list", "a.txt", "x.log"}, "list=a.txt;", {"x.log"}, ""},
        ArgumentCase{{"ShortWithNextWord"}, {"-l", "a.txt"}, "list=a.txt;", {}, ""},
        ArgumentCase{{"ShortJoined"}, {"-la.txt"}, "list=a.txt;", {}, ""},
        ArgumentCase{{"FlagsGroupedThenValue"}, {"-nfjson"}, "dry-run=;format=json;", {}, ""},
        ArgumentCase{{"OptionsAfterOperands"},
                     {"x.log", "-n", "y.log"},
                     "dry-run=;",
                     {"x.log", "y.log"},
                     ""},
        ArgumentCase{{"DashIsAnOperand"}, {"-", "-n"}, "dry-run=;", {"-"}, ""},
        ArgumentCase{{"DoubleDashEndsOptions"}, {"--", "-n", "--list"}, "", {"-n", "--list"}, ""},
        ArgumentCase{{"ValueMayStartWithADash"}, {"--list", "-n"}, "list=-n;", {}, ""},
        ArgumentCase{{"EmptyValueWithEquals"}, {"--format="}, "format=;", {}, ""},
        ArgumentCase{{"AValueGivenTwiceIsRefused"},
                     {"-f", "tsv", "--format", "json"},
                     "",
                     {},
                     "option '--format' is given more than once"},
        ArgumentCase{{"AListGivenTwiceIsRefused"},
                     {"--list", "a.txt", "x.log", "-lb.txt"},
                     "",
                     {},
                     "option '--list' is given more than once"},
        ArgumentCase{{"AFlagGivenTwiceIsOne"}, {"-n", "--dry-run", "-nn"}, "dry-run=;", {}, ""},
        ArgumentCase{{"UnknownLong"}, {"--lists=a"}, "", {}, "unknown option '--lists'"},
        ArgumentCase{{"UnknownShort"}, {"-nx"}, "", {}, "unknown option '-x'"},
        ArgumentCase{
            {"FlagWithValue"}, {"--dry-run=yes"}, "", {}, "option '--dry-run' takes no value"},
        ArgumentCase{
            {"MissingLongValue"}, {"x.log", "--list"}, "", {}, "option '--list' needs a value"},
        ArgumentCase{{"MissingShortValue"}, {"-l"}, "", {}, "option '-l' needs a value"},
        ArgumentCase{{"NextWordNamingAFlagIsAForgottenValue"},
                     {"--list", "--dry-run", "x.log"},
                     "",
                     {},
                     "option '--list' needs a value, not the option '--dry-run'"},
        ArgumentCase{{"NextWordNamingAFlagAfterALetter"},
                     {"-n", "-l", "--dry-run", "x.log"},
                     "",
                     {},
                     "option '-l' needs a value, not the option '--dry-run'"},
        ArgumentCase{{"NextWordNamingAnOptionWithItsValue"},
                     {"--list", "--format=json", "x.log"},
                     "",
                     {},
                     "option '--list' needs a value, not the option '--format'"},
        ArgumentCase{{"NextWordNamingItself"},
                     {"--format", "--format", "tsv"},
                     "",
                     {},
                     "option '--format' needs a value, not the option '--format'"},
        ArgumentCase{{"NextWordNamingNoOptionOfTheCommandIsAValue"},
                     {"--list", "--iplist.txt", "x.log"},
                     "list=--iplist.txt;",
                     {"x.log"},
                     ""},
        ArgumentCase{{"ValueJoinedToItsOptionMayNameAnOption"},
                     {"--list=--dry-run", "-f--dry-run"},
                     "format=--dry-run;list=--dry-run;",
                     {},
                     ""}),
    testing::casename);

// Subnets.

struct SubnetCase : testing::NamedCase {
    // Must be a network that parses, since the test stops at one that does not; refused texts have
    // their own tests below.
    const char* network;
    std::vector<std::string> inside;
    std::vector<std::string> outside;
};

class SubnetMatch : public ::testing::TestWithParam<SubnetCase> {};

// Each row needs addresses on both sides of the border, because a match that always said yes, or
// always no, would pass one of the two loops.
TEST_P(SubnetMatch, HoldsDottedQuadsOfItsPrefixOnly) {
    const SubnetCase& c = GetParam();
    std::string problem;
    const auto subnet = Subnet::parse(c.network, problem);
    // ASSERT and not EXPECT, because the loops dereference subnet and must not be reached when
    // parsing gave nothing.
    ASSERT_TRUE(subnet) << problem;
    for (const std::string& address : c.inside) {
        EXPECT_TRUE(subnet->contains(address)) << address;
    }
    for (const std::string& address : c.outside) {
        EXPECT_FALSE(subnet->contains(address)) << address;
    }
}

// Texts whose host is no dotted quad match no network, not even the whole of the address space:
// a colon counts as a port only before one to five digits at the end.
const std::vector<std::string> notquads = {"",
                                           "10.1.2",
                                           "10.1.2.3.4",
                                           "10.1.2.256",
                                           "10.01.2.3",
                                           "+10.1.2.3",
                                           " 10.1.2.3",
                                           "10.1.2.3 ",
                                           "10..2.3",
                                           "a.b.c.d",
                                           "loopback",
                                           "10.1.2.",
                                           "1000.1.2.3",
                                           "10.1.2.3:",
                                           "10.1.2.3:port",
                                           "10.1.2.3:2a",
                                           "10.1.2.3:123456",
                                           "10.1.2.3: 27910",
                                           "10.1.2.3:27910:1",
                                           "10.1.2.256:27910",
                                           "10.1.2:27910",
                                           "loopback:27910",
                                           "::1",
                                           "2001:db8::1",
                                           "::ffff:10.1.2.3",
                                           "::ffff:10.1.2.3:27910",
                                           "[::ffff:10.1.2.3]:27910",
                                           ":27910"};

INSTANTIATE_TEST_SUITE_P(
    Subnets, SubnetMatch,
    ::testing::Values(
        SubnetCase{{"SlashZeroHoldsEveryQuad"},
                   "0.0.0.0/0",
                   {"0.0.0.0", "10.1.2.3", "255.255.255.255"},
                   notquads},
        SubnetCase{{"SlashEight"},
                   "10.0.0.0/8",
                   {"10.0.0.0", "10.255.255.255", "10.100.5.6"},
                   {"11.0.0.0", "9.255.255.255", "110.1.2.3"}},
        SubnetCase{{"SlashSixteenIsNotATextPrefix"},
                   "10.1.0.0/16",
                   {"10.1.0.0", "10.1.255.255"},
                   {"10.100.5.6", "10.10.0.1", "10.2.1.1", "110.1.2.3"}},
        SubnetCase{{"WholeOctetsStandForTheirPrefix"},
                   "10.1",
                   {"10.1.2.3", "10.1.0.0"},
                   {"10.100.5.6", "10.10.0.1", "10.11.0.1"}},
        SubnetCase{{"OneOctet"}, "192", {"192.0.2.17", "192.255.0.1"}, {"19.2.0.1", "193.0.0.1"}},
        SubnetCase{{"ShortNetworkWithPrefix"}, "10.1/16", {"10.1.2.3"}, {"10.100.2.3"}},
        SubnetCase{
            {"OddPrefix"}, "10.1.2.0/23", {"10.1.2.0", "10.1.3.255"}, {"10.1.4.0", "10.1.1.255"}},
        SubnetCase{{"SlashThirtyTwoIsOneHostOnAnyPort"},
                   "10.1.2.3/32",
                   {"10.1.2.3", "10.1.2.3:27910"},
                   {"10.1.2.4", "10.1.2.30", "10.1.2.30:27910", "10.1.2.3:port"}},
        SubnetCase{{"AnAddressWithAPortMatchesByItsHost"},
                   "192.0.2.0/24",
                   {"192.0.2.9:27910", "192.0.2.9:0", "192.0.2.9:65535", "192.0.2.9:99999",
                    "192.0.2.255:1"},
                   {"192.0.3.9:27910", "192.0.2.9:", "192.0.2.9:27910x", "192.0.2.9:abc",
                    "192.0.2.9:123456", "::ffff:192.0.2.9", "::ffff:192.0.2.9:27910",
                    "2001:db8::192.0.2.9", "[192.0.2.9]:27910"}},
        SubnetCase{{"FourOctetsAloneAreOneAddress"}, "10.1.2.3", {"10.1.2.3"}, {"10.1.2.30"}}),
    testing::casename);

TEST(Subnet, RefusesWhatIsNoNetwork) {
    for (const char* text : {"", "10.", ".10", "10..1", "256", "10.1.2.3.4", "10.1.0.0/33",
                             "10.1.0.0/", "10.1.0.0/-1", "10.1.0.0/16/16", "/16", "10.1.0.0/a", "x",
                             "10.01", "010.1", "10.1.0.0/ 16", "10.1.0.0/016"}) {
        // Declared inside the loop, so that a message left by an earlier text cannot satisfy the
        // check for this one.
        std::string problem;
        EXPECT_FALSE(Subnet::parse(text, problem)) << text;
        // Only this part of the message is fixed, so one check serves every kind of malformed
        // text.
        EXPECT_NE(problem.find("is not an IPv4 network"), std::string::npos) << text;
    }
}

TEST(Subnet, RefusesBitsPastThePrefix) {
    std::string problem;
    EXPECT_FALSE(Subnet::parse("10.1.2.3/16", problem));
    EXPECT_EQ(problem, "'10.1.2.3/16' has bits set past its prefix of 16 bits");
}

// JSON.

TEST(Json, ShowsEachByteAsTheWindowDoes) {
    // The bytes are a std::string because they may include a zero byte. That row passes its
    // length, 5; without it the string would end at the zero and the case would test empty input.
    const struct {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"Sparrow", "\"Sparrow\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\0\x01\t\x1f\x7f", 5), "\"\\u0000\\u0001\\u0009\\u001f\\u007f\""},
        {"\x80\x9f\xa0\xe9\xff", "\"\u20ac\u0178\u00a0\u00e9\u00ff\""},
        // The bytes Windows-1252 leaves undefined stand for the C1 controls, escaped.
        {"\x81\x8d\x8f\x90\x9d", "\"\\u0081\\u008d\\u008f\\u0090\\u009d\""},
        {"\x8a\x99", "\"\u0160\u2122\""},
    };
    for (const auto& c : cases) {
        // appendjson adds to the string it is given, so each case starts with an empty one; a
        // shared string would still hold the output of the cases before.
        std::string out;
        appendjson(out, c.bytes);
        EXPECT_EQ(out, c.json);
    }
}

}  // namespace
}  // namespace logutil::cli
