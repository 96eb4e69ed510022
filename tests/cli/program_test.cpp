/*
 * Runs the built command-line program as a child process and checks what a user would see: its
 * exit status, its two output streams and the files it leaves. A test writes its logs and lists
 * into a temporary folder, passes the words to run(), and compares the Result it gets back with
 * exact text. Started does the same for a program that has to overlap with the test, and
 * runonterminal() for one whose output is a terminal. The expected statuses are 0 for success, 1
 * for nothing found, 2 for a usage error and 3 for a file that cannot be read or written. Where
 * the machine does not allow a device node, a limit or a change of rights, the test skips or goes
 * on without that case. The last parts compare the merge with the window's own Workspace, driven
 * in the test process on the same files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "pairs/sortpairs.hpp"
#include "runtime/filelock.hpp"
#include "runtime/savefile.hpp"
#include "support/cases.hpp"
#include "support/compress.hpp"
#include "support/fakes.hpp"
#include "support/gzip.hpp"
#include "support/memory.hpp"
#include "support/privileges.hpp"
#include "support/process.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::gzipped;
using testing::gzippedrun;
using testing::TempDir;

// What one run of the program left behind. It is also what a run that failed to start or to end
// returns, with both texts empty.
struct Result {
    // The -1 stays when the program did not start, did not end in time or, on a terminal, was
    // ended by a signal. It matches none of the statuses the tests expect, so such a run cannot
    // pass for a good one.
    int status = -1;
    std::string out;
    std::string err;
};

// How the program is run: as the test runs, without the rights of root, with its address space
// limited to a few hundred megabytes, as a machine out of memory would leave it, or with no more
// than 256 files open at once, as some systems allow by default.
enum class Rights { asgiven, withoutroot, littlememory, fewfiles };

// A copy of the program in a folder of its own that every account can enter: the account a test
// drops to cannot reach the build folder where that lies in a folder only its owner enters (a
// clone in a folder made by mktemp -d, or in root's home).
const std::string& reachableprogram() {
    // Both statics are built on the first call and live until the test process ends. The folder
    // comes first because the copy is placed in it, and statics are destroyed in reverse order, so
    // the folder outlives the path that points into it.
    static const TempDir folder;
    static const std::string copy = [] {
        const std::string path = folder.file("talvo-logutil-cli");
        // This form of copy_file throws when it fails. The static is then not set, and a later
        // call tries again instead of returning a path with no program behind it.
        std::filesystem::copy_file(LOGUTIL_CLI, path);
        using std::filesystem::perms;
        // These bits make 0755: the owner may do everything, everyone else may read and execute.
        // They are set on the folder as well as the file, because another account needs the
        // execute bit of a folder to reach what lies in it.
        const perms open = perms::owner_all | perms::group_read | perms::group_exec |
                           perms::others_read | perms::others_exec;
        std::filesystem::permissions(folder.path(), open);
        std::filesystem::permissions(path, open);
        return path;
    }();
    return copy;
}

// Runs the program as it is built, with the words as its arguments and input on its standard
// input, in the working folder when one is given.
Result run(const std::vector<std::string>& words, const std::string& input = {},
           Rights rights = Rights::asgiven, const std::string& outputfile = {},
           const std::filesystem::path& workingfolder = {}, const std::string& inputfile = {}) {
    // The parameters are copied into the options as they stand. An empty output file, input file
    // or working folder is the default of run() and means that the caller asked for none.
    testing::ChildProcess::Options options;
    options.input = input;
    options.inputfile = inputfile;
    options.outputfile = outputfile;
    options.workingfolder = workingfolder.string();
    if (rights == Rights::withoutroot) {
        // 125 tells the test that the rights could not be dropped.
        options.beforestart = [] {
            // This runs in the child before the program takes its place, so the test process keeps
            // its own rights. _exit ends the child at once, without flushing the output buffers or
            // running the exit handlers it has copied from the test process.
            if (!testing::dropprivileges()) {
                _exit(125);
            }
        };
    }
    if (rights == Rights::littlememory) {
        options.beforestart = [] {
            rlimit limit{};
            // 384 << 20 is 402,653,184 bytes, worked out in rlim_t so that the shift cannot
            // overflow an int. Soft and hard limit are set together, so a program without special
            // rights cannot raise the one to the other.
            limit.rlim_cur = limit.rlim_max = rlim_t{384} << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(125);
            }
        };
    }
    if (rights == Rights::fewfiles) {
        options.beforestart = [] {
            rlimit limit{};
            // The hard limit goes down with the soft one. A program that raised its soft limit to
            // the hard one at its start would still find 256, and has to close logs as it goes.
            limit.rlim_cur = limit.rlim_max = 256;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                _exit(125);
            }
        };
    }
    // The copy is used just for the dropped rights, since the new account has to be able to reach
    // the file. The other runs start the program where it was built.
    testing::ChildProcess process(
        rights == Rights::withoutroot ? reachableprogram() : std::string(LOGUTIL_CLI), words,
        options);
    Result result;
    // ADD_FAILURE marks the test as failed and goes on. The ASSERT macros cannot stand here,
    // because they return without a value and this function has to return a Result.
    if (!process.started()) {
        ADD_FAILURE() << "the program did not start";
        return result;
    }
    // The time limit turns a program that hangs, for example on a FIFO nobody writes to, into a
    // failed test instead of a test run that does not end.
    const auto outcome = process.wait(std::chrono::seconds(60));
    if (!outcome.ended) {
        ADD_FAILURE() << "the program did not end by itself";
        return result;
    }
    result.status = outcome.status;
    result.out = outcome.out;
    result.err = outcome.err;
    return result;
}

// The program started with the words as its arguments and nothing on its standard input, left
// to run beside the test until finished() is asked.
class Started {
public:
    // The child starts while the object is being built, so the test's next line already runs
    // beside it. Anything the program has to find, such as a list or a held lock, must be in place
    // before this.
    explicit Started(const std::vector<std::string>& words)
        : process_(LOGUTIL_CLI, words, noinput()) {}
    // Tells whether the child is still at work without waiting for it. A test uses it to show that
    // the program is held up and has not failed early.
    bool running() { return process_.running(); }
    // Waits up to twice as long as run() does, as the program may itself be waiting for others
    // that write the same list. A failure to start and a failure to end are told together, and the
    // Result then keeps its status of -1.
    Result finished() {
        Result result;
        const auto outcome = process_.wait(std::chrono::seconds(120));
        if (!process_.started() || !outcome.ended) {
            ADD_FAILURE() << "the program did not start, or did not end by itself";
            return result;
        }
        result.status = outcome.status;
        result.out = outcome.out;
        result.err = outcome.err;
        return result;
    }

private:
    // It is static so that the constructor's initializer list can call it before the object has
    // any members built.
    static testing::ChildProcess::Options noinput() {
        testing::ChildProcess::Options options;
        options.noinput = true;
        return options;
    }

    testing::ChildProcess process_;
};

// The names in a folder, in order.
std::vector<std::string> namesin(const std::filesystem::path& folder) {
    // A directory iterator gives names in no set order, so they are sorted before they are
    // compared. Since each entry is listed, comparing with an exact list of names also shows a
    // lock file or a half-written file left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A line of a server log in which a player connects, 19 characters before the "(".
std::string connect(const std::string& alias, const std::string& address) {
    // "[21:03:09]" is 10 characters and " Server: " is 9, which puts the "(" at index 19. Alias
    // and address go in unchanged, so a caller can pass an empty text, control bytes or a NUL held
    // in a std::string.
    return "[21:03:09] Server: (" + alias + " connected from " + address + ")\r\n";
}

// Three lines that must give no pair, each for another reason. The first stands in the right place
// but tells of no connection. The second tells of one, but its "(" is at index 11 instead of 19.
// The third has no form at all.
const std::string chatter =
    "[21:04:12] Server: (map changed)\r\n[21:05:30] (Kite connected from "
    "10.0.0.9)\r\nrandom words\r\n";

// The wording of the two messages for a file that cannot be read, kept here so that the tests that
// build a message around a path share it. The reason follows in brackets.
constexpr const char* logcouldnotopen = "cannot read the log";
constexpr const char* listcouldnotopen = "cannot read the IP list";

// The base of most fixtures below. GoogleTest builds a new fixture object for each test, so each
// has a folder of its own and tests cannot see one another's files.
class Program : public ::testing::Test {
protected:
    TempDir dir;
};

// pairs

TEST_F(Program, PairsOfSeveralLogsComeTogetherOrderedAsLoadLogFileOrdersThem) {
    const std::string a =
        dir.write("a.log", connect("ann", "2.2.2.2") + chatter + connect("Zed", "1.1.1.1") +
                               connect("ann", "2.2.2.2"));
    const std::string b = dir.write("b.log", connect("Zed", "1.1.1.1") + connect("Bob", "3.3.3.3") +
                                                 connect("ann", "10.0.0.1"));
    const Result r = run({"pairs", a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Bob, 3.3.3.3\nZed, 1.1.1.1\nann, 10.0.0.1\nann, 2.2.2.2\n");
    EXPECT_EQ(r.err, "");
}

// Options of a command, and what it prints with them.
struct OutputCase : testing::NamedCase {
    // The words put between the command and its file. They are passed on unchanged, one argument
    // for each string.
    std::vector<std::string> options;
    // The whole expected output, compared byte for byte. As a C string it ends at its first NUL,
    // so a case here cannot expect one.
    const char* out;
};

class PairsFormat : public ::testing::TestWithParam<OutputCase> {};

// A pair without an address, a TAB and a backslash in an alias, bytes of the upper half.
TEST_P(PairsFormat, PrintsThePairsInTheFormat) {
    TempDir dir;
    // One alias for each way the formats differ: a TAB and a backslash, a quotation mark, and the
    // bytes E9, 81 and 80 of the upper half. The line with no address is spelled out and has
    // nothing between "from " and the bracket.
    const std::string log =
        dir.write("x.log", connect("Bob", "3.3.3.3") + connect("Tab\tBack\\slash", "1.2.3.4") +
                               connect("Caf\xe9\x81\x80", "5.6.7.8") +
                               "[21:03:09] Server: (NoAddress connected from )\r\n" +
                               connect("q\"uote", "9.9.9.9"));
    // The options go before the log, so a case without options is the plain command with one file.
    std::vector<std::string> words = {"pairs"};
    words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    words.push_back(log);
    const Result r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PairsFormat,
    ::testing::Values(
        OutputCase{{"ListIsTheDefaultAndSkipsPairsWithoutBothTexts"},
                   {},
                   "Bob, 3.3.3.3\nCaf\xe9\x81\x80, 5.6.7.8\nTab\tBack\\slash, 1.2.3.4\n"
                   "q\"uote, 9.9.9.9\n"},
        OutputCase{{"List"},
                   {"--format=list"},
                   "Bob, 3.3.3.3\nCaf\xe9\x81\x80, 5.6.7.8\nTab\tBack\\slash, 1.2.3.4\n"
                   "q\"uote, 9.9.9.9\n"},
        OutputCase{
            {"TsvShowsEveryPairOneALine"},
            {"--format", "tsv"},
            "Bob\t3.3.3.3\nCaf\xe9\x81\x80\t5.6.7.8\nNoAddress\t\nTab\\tBack\\\\slash\t1.2.3.4\n"
            "q\"uote\t9.9.9.9\n"},
        OutputCase{{"JsonShowsEveryPairAsTheWindowShowsIt"},
                   {"-f", "json"},
                   "[\n{\"alias\": \"Bob\", \"address\": \"3.3.3.3\"},\n"
                   "{\"alias\": \"Caf\u00e9\\u0081\u20ac\", \"address\": \"5.6.7.8\"},\n"
                   "{\"alias\": \"NoAddress\", \"address\": \"\"},\n"
                   "{\"alias\": \"Tab\\u0009Back\\\\slash\", \"address\": \"1.2.3.4\"},\n"
                   "{\"alias\": \"q\\\"uote\", \"address\": \"9.9.9.9\"}\n]\n"}),
    testing::casename);

// The output stays a valid JSON document even when nothing is found, so a reader can parse it
// without looking at the status first. The status of 1 still tells that there was no pair.
TEST_F(Program, JsonOfNoPairsIsAnEmptyArray) {
    const Result r = run({"pairs", "--format=json", dir.write("x.log", chatter)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(Program, ReadsGzipLogsAndStandardInputAsPlainLogs) {
    const std::string text = connect("ann", "2.2.2.2") + chatter + connect("Zed", "1.1.1.1");
    const std::string more = connect("Bob", "3.3.3.3");
    const std::string plain = dir.write("a.log", text);
    const std::string gz = dir.write("a.log.1.gz", gzipped(text));
    // Two gzip streams one after the other are themselves valid gzip, as when rotated logs are
    // joined. A reader that stopped after the first stream would lose Bob's pair.
    const std::string members = dir.write("b.gz", gzipped(text) + gzipped(more));
    const std::string expected = run({"pairs", plain}).out;
    // The plain log's result is checked against fixed text first. The lines below compare with
    // this result, and without the check they would also pass if every run printed nothing.
    ASSERT_EQ(expected, "Zed, 1.1.1.1\nann, 2.2.2.2\n");
    // Bob sorts before Zed, so the pair of the added log goes to the front of the expected text.
    const std::string withmore = "Bob, 3.3.3.3\n" + expected;

    EXPECT_EQ(run({"pairs", gz}).out, expected);
    EXPECT_EQ(run({"pairs", members}).out, withmore);
    EXPECT_EQ(run({"pairs", "-"}, text).out, expected);
    EXPECT_EQ(run({"pairs", "-"}, gzipped(text)).out, expected);
    // A named file and standard input are read in one run, one compressed and one plain. How the
    // one is packed must not decide how the other is read.
    EXPECT_EQ(run({"pairs", gz, "-"}, more).out, withmore);
    // A file named so is read by its bytes, not its name.
    EXPECT_EQ(run({"pairs", dir.write("plain.gz", text)}).out, expected);
}

// A log of other lines alone is warned of, as it is most likely no server log.
TEST_F(Program, FindsNothingInALogWithoutConnectionsOrAnEmptyOne) {
    // Both rounds use the same file name, so they differ in nothing but the bytes. The empty log
    // gives the same status and the same empty output as the chatter, but no warning.
    for (const std::string& bytes : {chatter, std::string()}) {
        const std::string log = dir.write("x.log", bytes);
        const Result r = run({"pairs", log});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, bytes.empty() ? ""
                                       : "talvo-logutil-cli: " + log +
                                             ": no connect lines: is this a server log?\n");
    }
}

TEST_F(Program, ALogThatCannotBeReadIsStatusThreeWithTheReason) {
    const std::string good = dir.write("good.log", connect("ann", "2.2.2.2"));
    // The long run of one letter gives the compressed data a middle to cut and to damage, with the
    // connect line behind it. A reader that gives up half way has not seen the pair.
    std::string damaged = gzipped(std::string(50000, 'x') + connect("ann", "2.2.2.2"));
    const std::string cut = dir.write("cut.gz", damaged.substr(0, damaged.size() / 2));
    // The cut file is written before this line, so it is a clean first half and not also a damaged
    // one. Turning over all eight bits guarantees that the byte differs from what it was.
    damaged[damaged.size() / 2] = static_cast<char>(~damaged[damaged.size() / 2]);
    const struct {
        std::string path;
        // The text after the opening bracket. For damaged data it is only the beginning, as the
        // library's own words follow it.
        const char* reason;
    } cases[] = {
        {dir.file("missing.log"), "No such file or directory"},
        {dir.path().string(), "it is a folder"},
        {cut, "the compressed file is cut short"},
        {dir.write("damaged.gz", damaged), "the compressed data is damaged: "},
    };
    for (const auto& c : cases) {
        // The readable log comes first, and its pair must still not be printed. No result may go
        // out before every log has been read, or a script would take half a result for a whole
        // one.
        const Result r = run({"pairs", good, c.path});
        EXPECT_EQ(r.status, 3) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        // Damaged data comes with what the library found wrong.
        const std::string expected =
            "talvo-logutil-cli: " + c.path + ": " + logcouldnotopen + " (" + c.reason;
        // A prefix is compared because the end of the message may come from the library. The two
        // checks after it pin down the rest: it closes with a bracket, and its only line break is
        // the last character, so the message is one line.
        EXPECT_EQ(r.err.substr(0, expected.size()), expected);
        EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

#if defined(__unix__)
// As a shell's <(zcat old.log.gz) gives it.
// Years of rotation under one glob: thousands of logs, more than the files a process may hold
// open, give on any number of threads what they give on one.
TEST_F(Program, ThousandsOfLogsReadAsOneUnderTheLimitOfOpenFiles) {
    std::vector<std::string> logs;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        // Adding 100000 gives every alias six digits, so the order of the text is the order of the
        // numbers. The expected output can then be built in the loop without sorting it.
        const std::string alias = "p" + std::to_string(100000 + i);
        logs.push_back(dir.write("server.log." + std::to_string(i),
                                 connect(alias, "10.0." + std::to_string(i % 250) + ".1") +
                                     (i % 7 == 0 ? connect("shared", "10.9.9.9") : "")));
        expected += alias + ", 10.0." + std::to_string(i % 250) + ".1\n";
    }
    // The shared pair stands in each log whose number divides by 7, which is 429 of the 3000, and
    // must come out once. Its name starts with "s", so it sorts after every "p" alias.
    expected += "shared, 10.9.9.9\n";
    // The list already holds the pair of the first log. The dry run of the merge must therefore
    // print every line of the expected text but the first, which is what the substr below takes
    // off.
    const std::string list = dir.write("iplist.txt", "p100000, 10.0.0.1\r\n");
    // One, two and eight threads have to give the same text under the same limit on open files,
    // for each of the three commands that read logs.
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=8"}) {
        std::vector<std::string> words = {"pairs", jobs};
        words.insert(words.end(), logs.begin(), logs.end());
        Result r = run(words, {}, Rights::fewfiles);
        EXPECT_EQ(r.status, 0) << jobs << r.err;
        EXPECT_EQ(r.out, expected) << jobs;
        words = {"merge", "--dry-run", "--list", list, jobs};
        words.insert(words.end(), logs.begin(), logs.end());
        r = run(words, {}, Rights::fewfiles);
        EXPECT_EQ(r.status, 0) << jobs << r.err;
        EXPECT_EQ(r.out, expected.substr(expected.find('\n') + 1)) << jobs;
        words = {"linked", "--list", list, "--alias", "shared", "--format", "tsv", jobs};
        words.insert(words.end(), logs.begin(), logs.end());
        r = run(words, {}, Rights::fewfiles);
        EXPECT_EQ(r.status, 0) << jobs << r.err;
        EXPECT_EQ(r.out, "0\tshared\t10.9.9.9\n") << jobs;
    }
}

TEST_F(Program, ReadsALogFromAFifo) {
    const std::string fifo = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO to write blocks until somebody opens it to read. The writer therefore has its
    // own thread, started before the program, and is joined after the program has ended.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << connect("ann", "2.2.2.2") << chatter;
    });
    const Result r = run({"pairs", fifo});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ann, 2.2.2.2\n");
}
#endif

// A log through a pipe, plain or compressed in each format, is read (and unpacked) on a thread
// of its own ahead of the one that looks through its lines: the same pairs as on one thread, and
// the same failure, told alike, when the compressed data is cut short or damaged.
TEST_F(Program, ALogThroughAPipeReadsAsOnOneThread) {
    std::string log;
    // 20011 and 250 have no common factor, so alias and address together repeat only after 20011 *
    // 250 lines. The 60000 pairs are thus all different, with about three addresses for each
    // alias.
    for (int i = 0; i < 60000; ++i) {
        log += connect("p" + std::to_string(i % 20011), "10.0." + std::to_string(i % 250) + ".1");
    }
    // The reference comes from a plain file read on one thread. Every whole stream below has to
    // give this output, however it is packed and on however many threads.
    const Result expected = run({"pairs", "--jobs=1", dir.write("plain.log", log)});
    ASSERT_EQ(expected.status, 0) << expected.err;
    EXPECT_EQ(run({"pairs", "-"}, log).out, expected.out);
    for (const testing::Packer& packer : testing::packers) {
        std::string damaged = packer.pack(log);
        // Forty bytes in the middle are turned over, not one, so that the damage falls in data
        // that matters in each of the formats. The length stays as it was.
        for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i) {
            damaged[i] = static_cast<char>(~damaged[i]);
        }
        const std::string packed = packer.pack(log);
        // The four inputs are the whole stream, its first half, the stream without its last byte,
        // and the damaged one. The third holds nearly everything, so it shows that a stream must
        // be read to its proper end before it counts as good.
        for (const std::string& input :
             {packed, packed.substr(0, packed.size() / 2), packed.substr(0, packed.size() - 1),
              damaged}) {
            // One thread and four threads get the same bytes, and status, output and message must
            // agree. This also holds for the failures, where a reading thread has to hand its
            // error over to the one that reports it.
            const Result one = run({"pairs", "--jobs=1", "-"}, input);
            const Result r = run({"pairs", "--jobs=4", "-"}, input);
            EXPECT_EQ(r.status, one.status) << packer.name;
            EXPECT_EQ(r.out, one.out) << packer.name;
            EXPECT_EQ(r.err, one.err) << packer.name;
            // The damaged copy has the same length as the whole stream, so it is the comparison of
            // the bytes that tells the two apart. Everything but the whole stream must end with
            // status 3.
            if (input.size() == packed.size() && input == packed) {
                EXPECT_EQ(r.out, expected.out) << packer.name;
            } else {
                EXPECT_EQ(r.status, 3) << packer.name;
            }
        }
    }
}

// Many pairs are made into text on several threads and written in order: every number of jobs
// prints the bytes one thread prints, in every format and escaping, with pairs that list leaves
// out, names that escaping changes, and a name longer than a piece of output among them.
TEST_F(Program, PrintsTheSamePairsWhateverTheNumberOfJobs) {
    std::string log;
    for (int i = 0; i < 40000; ++i) {
        // 7919 has no common factor with 40000, so i * 7919 % 40000 takes each number from 0 to
        // 39999 once, in a scattered order. The largest product, about 317 million, still fits an
        // int.
        const std::string alias = "p" + std::to_string(i * 7919 % 40000);
        // One pair in a thousand, 40 in all, has no address. List leaves these out while the other
        // formats print them, so the pieces of output differ in length from format to format.
        const std::string address = i % 1000 == 0 ? "" : "10.0." + std::to_string(i % 250) + ".1";
        // Fourteen aliases get a control byte, a backslash, a byte of the upper half and a TAB at
        // their end. Escaping makes each of these longer, which shifts everything printed after
        // it.
        log += connect(i % 3001 == 0 ? alias + "\x01\\\xe9\t" : alias, address);
    }
    // This name is three megabytes long. After "p2" it goes on with "x", which sorts behind every
    // digit, so it lands between the aliases that start with p2 and those that start with p3, in
    // the middle of the output.
    log += connect("p2" + std::string(std::size_t{3} << 20, 'x'), "10.9.9.9");
    const std::string path = dir.write("many.log", log);
    for (const char* format : {"list", "tsv", "json"}) {
        for (const char* escape : {"always", "never"}) {
            const Result one =
                run({"pairs", "--jobs=1", "--format", format, "--escape", escape, path});
            ASSERT_EQ(one.status, 0) << one.err;
            // The long name alone is three megabytes, so a smaller output would mean that it was
            // cut or left out, and the comparisons below would compare the wrong thing.
            EXPECT_GT(one.out.size(), std::size_t{3} << 20) << format;
            for (const char* jobs : {"--jobs=2", "--jobs=3", "--jobs=8"}) {
                const Result r = run({"pairs", jobs, "--format", format, "--escape", escape, path});
                EXPECT_EQ(r.status, 0) << r.err;
                // The texts are compared inside EXPECT_TRUE so that a failure prints the format,
                // the escaping and the number of jobs, and not several megabytes of output twice.
                EXPECT_TRUE(r.out == one.out) << format << ' ' << escape << ' ' << jobs;
            }
        }
    }
}

#if defined(__unix__) && !defined(LOGUTIL_SANITIZED)
// A line is held once while it is read, and a name is written out a piece at a time: a pair of a
// hundred megabytes is read and printed in an address space that holds not much more than the
// line and its pair.
TEST_F(Program, ALongLineCostsAboutItsLengthOnce) {
    // 100 << 20 is 104,857,600 bytes. In an address space of 384 megabytes there is room for the
    // line and its pair, but not for several further copies of either.
    constexpr std::size_t length = std::size_t{100} << 20;
    const std::string log = dir.write(
        "long.gz", gzippedrun("[21:03:09] Server: (", 'x', length, " connected from 1.2.3.4)\r\n"));
    for (const char* format : {"list", "tsv", "json"}) {
        const std::string out = dir.file("out");
        // The output goes straight to a file, so the hundred megabytes do not pass through a pipe
        // into the test's Result. One thread is asked for, as each further thread takes address
        // space of its own.
        const Result r =
            run({"pairs", "--jobs=1", "--format", format, log}, {}, Rights::littlememory, out);
        if (r.status == 125) {
            GTEST_SKIP() << "the address space could not be limited";
        }
        EXPECT_EQ(r.status, 0) << format << r.err;
        const std::string written = TempDir::read(out);
        // The program adds no "x" of its own in any of the three formats, so counting that letter
        // measures the printed name exactly. A name cut short or a piece written twice would
        // change the count.
        EXPECT_EQ(std::count(written.begin(), written.end(), 'x'),
                  static_cast<std::ptrdiff_t>(length))
            << format;
        EXPECT_NE(written.find("1.2.3.4"), std::string::npos) << format;
    }
}
#endif

#if defined(__unix__) && !defined(LOGUTIL_SANITIZED)
// The name is 1 << 29 bytes, 512 megabytes, more than the whole address space of 384, so the line
// cannot be held on any path. The failure has to be reported as one of the log and not end the
// program by a signal.
TEST_F(Program, ALineLongerThanMemoryHoldsIsStatusThreeAndLeavesTheListAsItWas) {
    // The pair's line must be held whole to be read: its marker stands at its very end.
    const std::string log =
        dir.write("huge.gz", gzippedrun("[21:03:09] Server: (", 'x', std::size_t{1} << 29,
                                        " connected from 1.2.3.4)\r\n"));
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    const Result r = run({"merge", "--list", list, log}, {}, Rights::littlememory);
    if (r.status == 125) {
        GTEST_SKIP() << "the address space could not be limited";
    }
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "talvo-logutil-cli: " + log + ": " + logcouldnotopen + " (not enough memory)\n");
    // The list held a pair before the merge. Finding it unchanged shows that the program gave up
    // before it touched the list and did not write what it had so far.
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
}
#endif

TEST_F(Program, DamagedStandardInputIsNamedSo) {
    // A gzip stream ends with a checksum and a length of four bytes each. Taking off the last four
    // leaves the text and the checksum whole, so the connect line can be unpacked, and the run
    // must still fail.
    const std::string compressed = gzipped(connect("ann", "2.2.2.2"));
    const Result r = run({"pairs", "-"}, compressed.substr(0, compressed.size() - 4));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, std::string("talvo-logutil-cli: standard input: ") + logcouldnotopen +
                         " (the compressed file is cut short)\n");
}

#if defined(__unix__)
TEST_F(Program, AFailedWriteOfTheResultsIsStatusThree) {
    // A device of its own that takes no byte, as a full disk does.
    const std::string full = dir.file("full");
    // Making a device node usually takes the rights of root. An ordinary user's test run therefore
    // skips this test and does not report a failure.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "no device node can be made here";
    }
    // A few results, written at the end, and more than are held before some are written.
    std::string many;
    // 40000 pairs make several hundred kilobytes of output. The write then fails while results are
    // still being printed, whereas for the one pair of the short log it fails at the end. Both
    // must give the same message.
    for (int i = 0; i < 40000; ++i) {
        many += connect("player" + std::to_string(i), "10.0.0.1");
    }
    for (const std::string& log :
         {dir.write("a.log", connect("ann", "2.2.2.2")), dir.write("many.log", many)}) {
        const Result r = run({"pairs", log}, {}, Rights::asgiven, full);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err,
                  "talvo-logutil-cli: standard output: cannot write the results (No space left on "
                  "device)\n");
    }
}
#endif

// pairs with a filter

// Three logs, one of them compressed, with addresses with and without ports.
class PairsFiltered : public Program {
protected:
    // The base class builds dir before these members, so the files can be written here. Bob's pair
    // stands in the first and third log, and the addresses include a port of 0, a port that is a
    // word, an IPv6 address and none at all.
    std::vector<std::string> logs = {
        dir.write("a.log", connect("Bob", "10.1.2.3") + connect("Rob", "10.10.0.1:27910") +
                               chatter + connect("ann", "192.0.2.9:27910")),
        dir.write("b.log.1.gz",
                  gzipped(connect("bob", "10.100.5.6") + connect("JimBob", "10.1.9.9:0") +
                          connect("ann", "192.0.2.9:27911"))),
        dir.write("c.log", connect("Bobby", "110.1.2.3") + connect("Bob", "10.1.2.3") +
                               connect("v6", "2001:db8::1") + connect("cafe", "10.1.2.3:game") +
                               connect("NoAddress", ""))};

    // Runs pairs over the three logs with the given options in front of them. The order of the
    // logs is fixed, so two calls differ in their options alone.
    Result pairs(const std::vector<std::string>& options) {
        std::vector<std::string> words = {"pairs"};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), logs.begin(), logs.end());
        return run(words);
    }
};

struct FilterCase : testing::NamedCase {
    std::vector<std::string> options;
    // An empty text stands for a filter that finds nothing. The test derives the expected status
    // from it, 1 when it is empty and 0 otherwise.
    const char* out;
};

// The fixture already has ::testing::Test as a base through PairsFiltered. WithParamInterface adds
// the parameter alone, where TestWithParam would bring in a second Test base.
class PairsFilter : public PairsFiltered, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(PairsFilter, PrintsThePairsOfTheLogsThatItFindsInSearchsOrder) {
    const Result r = pairs(GetParam().options);
    const bool found = *GetParam().out != '\0';
    EXPECT_EQ(r.status, found ? 0 : 1) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    // Nothing is said even when the filter finds no pair, because the logs do hold connect lines.
    // The search command differs here: it names the entry that matched nothing.
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Filters, PairsFilter,
    ::testing::Values(
        FilterCase{{"ByAddressAPrefixOfCharacters"},
                   {"--ip", "10.1"},
                   "Bob, 10.1.2.3\ncafe, 10.1.2.3:game\nJimBob, 10.1.9.9:0\n"
                   "Rob, 10.10.0.1:27910\nbob, 10.100.5.6\n"},
        FilterCase{{"ByAddressWithItsPort"}, {"-i", "192.0.2.9:27911"}, "ann, 192.0.2.9:27911\n"},
        FilterCase{{"ByAliasAPartWithCaseCounting"},
                   {"--alias=ob"},
                   "Bob, 10.1.2.3\nBobby, 110.1.2.3\nJimBob, 10.1.9.9:0\nRob, 10.10.0.1:27910\n"
                   "bob, 10.100.5.6\n"},
        FilterCase{{"BySubnetTheHostsOfAddressesWithPorts"},
                   {"--subnet", "10.1.0.0/16"},
                   "Bob, 10.1.2.3\nJimBob, 10.1.9.9:0\n"},
        FilterCase{{"BySubnetOneHostOnTwoPorts"},
                   {"-s", "192.0.2.9/32"},
                   "ann, 192.0.2.9:27910\nann, 192.0.2.9:27911\n"},
        FilterCase{{"BySubnetEveryDottedQuadHost"},
                   {"--subnet", "0.0.0.0/0"},
                   "Bob, 10.1.2.3\nJimBob, 10.1.9.9:0\nRob, 10.10.0.1:27910\n"
                   "bob, 10.100.5.6\nBobby, 110.1.2.3\nann, 192.0.2.9:27910\n"
                   "ann, 192.0.2.9:27911\n"},
        FilterCase{{"ByAddressNothing"}, {"--ip", "172.16."}, ""},
        FilterCase{{"ByAliasNothing"}, {"--alias", "zz"}, ""},
        FilterCase{{"BySubnetNothing"}, {"--subnet", "192.0.3"}, ""}),
    testing::casename);

// A filter finds in the logs what search finds in the list that merging them into an empty one
// writes.
TEST_F(PairsFiltered, FindWhatSearchFindsInTheListTheLogsMergeInto) {
    // The list does not exist yet, so the merge creates it from the logs alone. A search of it
    // then has exactly the logs' pairs to look through.
    std::vector<std::string> merge = {"merge", "--list", dir.file("iplist.txt")};
    merge.insert(merge.end(), logs.begin(), logs.end());
    ASSERT_EQ(run(merge).status, 0);
    for (const std::vector<std::string>& filter : {std::vector<std::string>{"--ip", "10.1"},
                                                   {"--ip", "192.0.2.9:"},
                                                   {"--alias", "b"},
                                                   {"--alias", "o"},
                                                   {"--subnet", "10.0.0.0/8"},
                                                   {"--subnet", "192.0.2.9"}}) {
        std::vector<std::string> search = {"search", "--list", dir.file("iplist.txt")};
        search.insert(search.end(), filter.begin(), filter.end());
        const Result searched = run(search);
        // Each filter must find something. Otherwise both commands could print nothing and the
        // comparison of their outputs would prove nothing.
        ASSERT_EQ(searched.status, 0) << filter[1];
        EXPECT_EQ(pairs(filter).out, searched.out) << filter[1];
    }
}

TEST_F(PairsFiltered, FiltersThePairsOfStandardInputAsThoseOfAFile) {
    const std::string log = TempDir::read(logs[0]);
    const Result r = run({"pairs", "--subnet", "192.0.2.0/24", "-"}, log);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ann, 192.0.2.9:27910\n");
}

// search

class Search : public Program {
protected:
    // Besides complete pairs the list holds an entry without an alias, one whose address is a host
    // name, one with a port, a blank line and a line without a comma. Three spellings of Bob show
    // that upper and lower case count as different.
    std::string list =
        dir.write("iplist.txt",
                  "Bob, 10.1.2.3\r\nRob, 10.10.0.1\r\nbob, 10.100.5.6\r\nBobby, 110.1.2.3\r\n"
                  "JimBob, 10.2.1.1\r\nBOB, 10.0.0.12\r\nann, 10.0.0.1\r\ncat, 10.0.0.100\r\n"
                  ", 10.1.9.9\r\nhost, example.net\r\nport, 10.1.2.3:27910\r\n\r\nlonely\r\n");
};

class SearchFinds : public Search, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(SearchFinds, TheEntriesInTheirOrder) {
    std::vector<std::string> words = {"search", "--list", list, "--format=tsv"};
    words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    const Result r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchFinds,
    ::testing::Values(
        OutputCase{{"ByAddressAPrefixOfCharacters"},
                   {"--ip", "10.1"},
                   "Bob\t10.1.2.3\nport\t10.1.2.3:27910\n\t10.1.9.9\nRob\t10.10.0.1\n"
                   "bob\t10.100.5.6\n"},
        OutputCase{{"ByAddressAWholeAddressAlsoFindsLongerOnes"},
                   {"--ip=10.0.0.1"},
                   "ann\t10.0.0.1\ncat\t10.0.0.100\nBOB\t10.0.0.12\n"},
        OutputCase{{"ByAliasAPartWithCaseCounting"},
                   {"-a", "ob"},
                   "Bob\t10.1.2.3\nBobby\t110.1.2.3\nJimBob\t10.2.1.1\nRob\t10.10.0.1\n"
                   "bob\t10.100.5.6\n"},
        OutputCase{{"SubnetSlashZeroIsEveryDottedQuadHost"},
                   {"--subnet", "0.0.0.0/0"},
                   "ann\t10.0.0.1\ncat\t10.0.0.100\nBOB\t10.0.0.12\nBob\t10.1.2.3\n"
                   "port\t10.1.2.3:27910\n\t10.1.9.9\nRob\t10.10.0.1\nbob\t10.100.5.6\n"
                   "JimBob\t10.2.1.1\nBobby\t110.1.2.3\n"},
        OutputCase{{"SubnetSlashEight"},
                   {"--subnet", "10.0.0.0/8"},
                   "ann\t10.0.0.1\ncat\t10.0.0.100\nBOB\t10.0.0.12\nBob\t10.1.2.3\n"
                   "port\t10.1.2.3:27910\n\t10.1.9.9\nRob\t10.10.0.1\nbob\t10.100.5.6\n"
                   "JimBob\t10.2.1.1\n"},
        OutputCase{{"SubnetSlashSixteenNeverMatchesTenHundred"},
                   {"--subnet", "10.1.0.0/16"},
                   "Bob\t10.1.2.3\nport\t10.1.2.3:27910\n\t10.1.9.9\n"},
        OutputCase{{"SubnetOfWholeOctets"},
                   {"-s", "10.1"},
                   "Bob\t10.1.2.3\nport\t10.1.2.3:27910\n\t10.1.9.9\n"},
        OutputCase{{"SubnetSlashThirtyTwoIsOneHostOnAnyPort"},
                   {"--subnet=10.1.2.3/32"},
                   "Bob\t10.1.2.3\nport\t10.1.2.3:27910\n"}),
    testing::casename);

// Addresses with ports, and texts that only look like them, as a list holds them and as the
// logs give them.
const char* const portaddresses[][2] = {
    {"zero", "192.0.2.9:0"},        {"game", "192.0.2.9:27910"},
    {"top", "192.0.2.10:65535"},    {"plain", "192.0.2.200"},
    {"letters", "192.0.2.9:game"},  {"empty", "192.0.2.9:"},
    {"long", "192.0.2.9:123456"},   {"v6", "2001:db8::1"},
    {"mapped", "::ffff:192.0.2.9"}, {"mappedport", "::ffff:192.0.2.9:27910"},
    {"other", "192.0.3.1:27910"}};

struct PortCase : testing::NamedCase {
    // The network as it is given to --subnet.
    const char* network;
    const char* out;  // tsv
};

class SubnetWithPorts : public ::testing::TestWithParam<PortCase> {};

// The same aliases and addresses are written once as a list and once as a log, and both commands
// have to print the same text. A rule for ports that held in one of them alone would show here.
TEST_P(SubnetWithPorts, MatchesTheHostOfAnAddressInSearchAndPairsAlike) {
    TempDir dir;
    std::string list;
    std::string log;
    for (const auto& [alias, address] : portaddresses) {
        list += std::string(alias) + ", " + address + "\r\n";
        log += connect(alias, address);
    }
    const bool found = *GetParam().out != '\0';
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"search", "--list", dir.write("iplist.txt", list)},
          std::vector<std::string>{"pairs", dir.write("server.log", log)}}) {
        std::vector<std::string> command = words;
        // The common options are put behind the words of either command, after the file that pairs
        // takes. Options are thus accepted after an operand as well.
        command.insert(command.end(), {"--format=tsv", "--subnet", GetParam().network});
        const Result r = run(command);
        EXPECT_EQ(r.status, found ? 0 : 1) << words[0] << " " << r.err;
        EXPECT_EQ(r.out, GetParam().out) << words[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SubnetWithPorts,
    ::testing::Values(PortCase{{"ATwentyFour"},
                               "192.0.2.0/24",
                               "top\t192.0.2.10:65535\nplain\t192.0.2.200\nzero\t192.0.2.9:0\n"
                               "game\t192.0.2.9:27910\n"},
                      PortCase{{"OneHostOnAnyPort"},
                               "192.0.2.9/32",
                               "zero\t192.0.2.9:0\ngame\t192.0.2.9:27910\n"},
                      PortCase{{"EveryDottedQuadHost"},
                               "0.0.0.0/0",
                               "top\t192.0.2.10:65535\nplain\t192.0.2.200\nzero\t192.0.2.9:0\n"
                               "game\t192.0.2.9:27910\nother\t192.0.3.1:27910\n"},
                      PortCase{{"NoHostOfTheNetwork"}, "198.51.100.0/24", ""}),
    testing::casename);

// A list big enough to be read in ranges and its finds sorted on every core shows the entries one
// reader finds, in the order the plain quicksort leaves them: for finds that mostly begin alike,
// many equal keys, and aliases too long for a slot.
TEST_F(Search, ABigListReadInRangesShowsTheEntriesInThePlainSortsOrder) {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> entries;
    // A fixed start value gives the same list on every run, so a failure can be repeated. The
    // arithmetic is unsigned and wraps at 32 bits by definition.
    std::uint32_t state = 5;
    for (int k = 0; k < 480000; ++k) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps. Dropping eight of them keeps
        // the remainders taken below from falling into a short pattern.
        const std::uint32_t r = state >> 8;
        // One alias in three starts with DM_, and one in eleven gets a long ending that also
        // contains DM. A search for DM thus finds many keys that begin alike, and others where the
        // text stands further in.
        entries.emplace_back((r % 3 == 0 ? "DM_" : "x") + std::to_string(r % 5000) +
                                 (r % 11 == 0 ? "DM-stretched-past-a-slot" : ""),
                             "10." + std::to_string(r % 7) + "." + std::to_string(r % 250) + ".1");
        bytes += entries.back().first + ", " + entries.back().second + "\r\n";
    }
    // The size is what makes the program take the path under test. If the generated entries ever
    // became shorter, this would fail at once instead of letting the test pass on a list too small
    // to be split.
    ASSERT_GT(bytes.size(), std::size_t{9} << 20);
    const std::string path = dir.write("big.txt", bytes);
    for (const bool byalias : {true, false}) {
        const std::string entry = byalias ? "DM" : "10.1";
        StringSequence keys;
        StringSequence companions;
        for (const auto& [alias, address] : entries) {
            // This repeats the two rules of the search in their plainest form: an alias matches
            // when it contains the text, an address when it begins with it.
            if (byalias ? alias.find(entry) != std::string::npos : address.rfind(entry, 0) == 0) {
                keys.push_back(byalias ? alias : address);
                companions.push_back(byalias ? address : alias);
            }
        }
        // The bounds are inclusive, hence the size less one. The companions move along with their
        // keys. Entries with equal keys end up in an order that depends on the sorting method, so
        // the expected order has to come from sortpairs and not from std::sort.
        sortpairs(keys, 0, static_cast<std::int32_t>(keys.size()) - 1, companions);
        std::string expected;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The key is the alias in one round and the address in the other. Here the two are put
            // back in the order alias, address, as the program prints them.
            expected += std::string(byalias ? keys[i] : companions[i]) + ", " +
                        std::string(byalias ? companions[i] : keys[i]) + "\n";
        }
        const Result r = run({"search", "--list", path, byalias ? "--alias" : "--ip", entry});
        ASSERT_EQ(r.status, 0) << r.err;
        // More than a megabyte of output shows that the finds themselves are many, not just the
        // list, so the sorting is put to work as well.
        EXPECT_GT(r.out.size(), std::size_t{1} << 20) << entry;
        EXPECT_TRUE(r.out == expected) << entry;
    }
}

TEST_F(Search, PrintsInListFormatOnlyThePairsWithBothTexts) {
    const Result r = run({"search", "-l", list, "--subnet", "10.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Bob, 10.1.2.3\nport, 10.1.2.3:27910\n");
}

TEST_F(Search, FindingNothingIsStatusOneWithAMessage) {
    for (const auto& [mode, entry] :
         std::vector<std::pair<std::string, std::string>>{{"--ip", "10.9"},
                                                          {"--alias", "zz"},
                                                          {"--subnet", "10.9.0.0/16"},
                                                          {"--subnet", "10.1.2.30"}}) {
        const Result r = run({"search", "--list", list, mode, entry});
        EXPECT_EQ(r.status, 1) << entry;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + list + ": no entry matches '" + entry + "'\n");
    }
}

#if defined(__unix__)
// A FIFO, a folder or a device given as the list is told of in the same words by every command,
// and never waited on.
TEST_F(Search, AListThatIsNoRegularFileIsStatusThreeAndNeverWaitedFor) {
    // No one opens this FIFO for writing, so a program that opened it and read would wait for
    // ever. The time limit of run() would then fail the test.
    const std::string fifo = dir.file("list.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> lists = {fifo, dir.path().string()};
    // Where the device node cannot be made, the test goes on with the FIFO and the folder and does
    // not skip, as these two need no special rights.
    if (const std::string zero = dir.file("zero");
        mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        lists.push_back(zero);
    }
    const std::string log = dir.write("a.log", connect("ann", "2.2.2.2"));
    for (const std::string& path : lists) {
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"search", "--list", path, "--ip", "10.1"},
              std::vector<std::string>{"linked", "--list", path, "--alias", "ann"},
              std::vector<std::string>{"merge", "--dry-run", "--list", path, log},
              std::vector<std::string>{"merge", "--list", path, log}}) {
            const Result r = run(words);
            EXPECT_EQ(r.status, 3) << words[0] << " " << path;
            // The plain merge is the one command that ends in the log and has --list as its second
            // word. It fails as a writer, with the promise that the list is unchanged. The dry
            // run, search and linked only read, and fail with the other message.
            const std::string what = words.back() == log && words[1] != "--dry-run"
                                         ? "cannot write the IP list, which is left as it was"
                                         : listcouldnotopen;
            EXPECT_EQ(r.err,
                      "talvo-logutil-cli: " + path + ": " + what + " (it is not a regular file)\n")
                << words[0];
        }
    }
}
#endif

TEST_F(Search, AListThatCannotBeReadIsStatusThreeAndIsNotCreated) {
    const std::string missing = dir.file("missing.txt");
    const Result r = run({"search", "--list", missing, "--ip", "10.1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + missing + ": " + listcouldnotopen +
                         " (No such file or directory)\n");
    // A merge may create its list, but a search must not. A mistyped path would otherwise leave an
    // empty list behind, and the next search would find nothing without a complaint.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Usage errors, help and version.

struct UsageCase : testing::NamedCase {
    // The arguments of the program. The word LIST is replaced by the path of a real list, because
    // the path is known only once the test has made its folder.
    std::vector<std::string> words;
    // The first line of the error output after the program's name. It is compared whole, so a
    // changed wording shows up here.
    const char* message;
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, IsStatusTwoWithAMessageAndAPointerToTheHelp) {
    TempDir dir;
    // The list exists and can be read, so a case that uses it fails for its words and not for its
    // file.
    const std::string list = dir.write("iplist.txt", "Bob, 10.1.2.3\r\n");
    std::vector<std::string> words;
    for (const std::string& word : GetParam().words) {
        words.push_back(word == "LIST" ? list : word);
    }
    const Result r = run(words);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The error output has further lines, so it is cut at its first line break for the exact
    // comparison. The pointer to the help is then looked for in the text as a whole.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              std::string("talvo-logutil-cli: ") + GetParam().message);
    EXPECT_NE(r.err.find("--help' for more information."), std::string::npos) << r.err;
}

// No x.log is made for these cases. That they end with status 2 and not 3 shows that the words are
// checked before a log is opened. The bounds are tested one step outside: 0 and 257 for --jobs
// with its range of 1 to 256, and 16 characters for texts that may have 15. "10.1." is refused as
// a network because its last octet is empty.
INSTANTIATE_TEST_SUITE_P(
    Usage, UsageError,
    ::testing::Values(
        UsageCase{{"NoCommand"}, {}, "no command given"},
        UsageCase{{"UnknownCommand"}, {"list"}, "unknown command 'list'"},
        UsageCase{{"UnknownProgramOption"}, {"--verbose"}, "unknown option '--verbose'"},
        UsageCase{{"UnknownOption"}, {"pairs", "--loud", "x.log"}, "unknown option '--loud'"},
        UsageCase{{"MissingValue"}, {"merge", "x.log", "--list"}, "option '--list' needs a value"},
        UsageCase{{"UnknownFormat"},
                  {"pairs", "-f", "csv", "x.log"},
                  "unknown format 'csv': list, tsv, json, hosts or addip"},
        UsageCase{{"PairsWithoutLog"}, {"pairs"}, "no LOG given"},
        UsageCase{{"NoThreads"},
                  {"pairs", "--jobs", "0", "x.log"},
                  "--jobs takes a number of threads from 1 to 256, not '0'"},
        UsageCase{{"ThreadsThatAreNoNumber"},
                  {"merge", "-l", "LIST", "-j", "4x", "x.log"},
                  "--jobs takes a number of threads from 1 to 256, not '4x'"},
        UsageCase{{"TooManyThreads"},
                  {"pairs", "--jobs=257", "x.log"},
                  "--jobs takes a number of threads from 1 to 256, not '257'"},
        UsageCase{{"WaitThatIsNoNumber"},
                  {"merge", "-l", "LIST", "--wait", "soon", "x.log"},
                  "--wait takes a number of seconds from 0 to 86400, not 'soon'"},
        UsageCase{{"NegativeWait"},
                  {"merge", "-l", "LIST", "--wait=-1", "x.log"},
                  "--wait takes a number of seconds from 0 to 86400, not '-1'"},
        UsageCase{{"MergeWithoutList"}, {"merge", "x.log"}, "no IP list given (--list FILE)"},
        UsageCase{{"MergeWithoutLog"}, {"merge", "--list", "LIST"}, "no LOG given"},
        UsageCase{{"SearchWithoutMode"},
                  {"search", "--list", "LIST"},
                  "give one of --ip, --alias and --subnet"},
        UsageCase{{"SearchWithTwoModes"},
                  {"search", "-l", "LIST", "--ip", "10.1", "--alias", "b"},
                  "give one of --ip, --alias and --subnet"},
        UsageCase{{"SearchWithAnOperand"},
                  {"search", "-l", "LIST", "--ip", "10.1", "x"},
                  "unexpected argument 'x'"},
        UsageCase{{"AddressWithoutFullStop"},
                  {"search", "-l", "LIST", "--ip", "10"},
                  "'10' is not the start of an address to search for: at most 15 characters, "
                  "with a full stop"},
        UsageCase{{"AddressOfSixteenCharacters"},
                  {"search", "-l", "LIST", "--ip", "255.255.255.2555"},
                  "'255.255.255.2555' is not the start of an address to search for: at most 15 "
                  "characters, with a full stop"},
        UsageCase{{"EmptyAlias"},
                  {"search", "-l", "LIST", "--alias="},
                  "'' is not a part of an alias to search for: 1 to 15 characters"},
        UsageCase{{"AliasOfSixteenCharacters"},
                  {"search", "-l", "LIST", "-a", "abcdefghijklmnop"},
                  "'abcdefghijklmnop' is not a part of an alias to search for: 1 to 15 "
                  "characters"},
        UsageCase{{"BadNetwork"},
                  {"search", "-l", "LIST", "--subnet", "10.1.0.0/33"},
                  "'10.1.0.0/33' is not an IPv4 network such as 10.1.0.0/16 or 10.1 (whole "
                  "octets)"},
        UsageCase{{"NetworkNotOfWholeOctets"},
                  {"search", "-l", "LIST", "--subnet", "10.1."},
                  "'10.1.' is not an IPv4 network such as 10.1.0.0/16 or 10.1 (whole octets)"},
        UsageCase{{"PairsWithTwoFilters"},
                  {"pairs", "--ip", "10.1", "--subnet", "10.1", "x.log"},
                  "give one of --ip, --alias and --subnet"},
        UsageCase{{"PairsWithAnAddressWithoutFullStop"},
                  {"pairs", "--ip", "10", "x.log"},
                  "'10' is not the start of an address to search for: at most 15 characters, "
                  "with a full stop"},
        UsageCase{{"PairsWithAnAliasOfSixteenCharacters"},
                  {"pairs", "-a", "abcdefghijklmnop", "x.log"},
                  "'abcdefghijklmnop' is not a part of an alias to search for: 1 to 15 "
                  "characters"},
        UsageCase{{"PairsWithABadNetwork"},
                  {"pairs", "-s", "10.1.0.0/33", "x.log"},
                  "'10.1.0.0/33' is not an IPv4 network such as 10.1.0.0/16 or 10.1 (whole "
                  "octets)"},
        UsageCase{{"PairsWithAFilterWithoutLog"}, {"pairs", "--alias", "Bob"}, "no LOG given"},
        UsageCase{{"HelpOfAnUnknownCommand"}, {"help", "list"}, "unknown command 'list'"},
        UsageCase{
            {"HelpOfTwoCommands"}, {"help", "pairs", "merge"}, "unexpected argument 'merge'"}),
    testing::casename);

// A forgotten value, or standard input as the list: the program says so and changes no file.
class UsageLeavesTheFilesAlone : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageLeavesTheFilesAlone, AndCreatesNone) {
    TempDir dir;
    const std::string listbytes = "Bob, 10.1.2.3\r\n";
    const std::string logbytes = connect("ann", "2.2.2.2");
    const std::string list = dir.write("iplist.txt", listbytes);
    const std::string log = dir.write("server.log", logbytes);
    std::vector<std::string> words;
    for (const std::string& word : GetParam().words) {
        // The second placeholder gives the case a real log. If the forgotten value made the log
        // the list, its bytes would change, and the comparison below would see it.
        words.push_back(word == "LIST" ? list : word == "LOG" ? log : word);
    }
    // The program runs inside the temporary folder. A list named by mistake "--dry-run" or "-"
    // would be created there, where the count of files below finds it. Standard input carries a
    // usable log, so nothing but the refusal keeps the merge from having data to write.
    const Result r = run(words, logbytes, Rights::asgiven, {}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              std::string("talvo-logutil-cli: ") + GetParam().message);
    EXPECT_EQ(TempDir::read(list), listbytes);
    EXPECT_EQ(TempDir::read(log), logbytes);
    // The distance from the first entry to the end is the number of entries in the folder. It has
    // to stay at the two files the test wrote.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

// A value that looks like an option is taken for a forgotten value, and the message names both. An
// option written with "=" is named without what follows it, so "--format=json" is told as
// --format. The case "-l-" shows that a value joined to a short option is recognised as standard
// input too.
INSTANTIATE_TEST_SUITE_P(
    Usage, UsageLeavesTheFilesAlone,
    ::testing::Values(UsageCase{{"ListForgottenBeforeDryRun"},
                                {"merge", "--list", "--dry-run", "LOG"},
                                "option '--list' needs a value, not the option '--dry-run'"},
                      UsageCase{{"ListForgottenAfterDryRun"},
                                {"merge", "-n", "-l", "--format=json", "LOG"},
                                "option '-l' needs a value, not the option '--format'"},
                      UsageCase{{"ListForgottenBeforeTheList"},
                                {"merge", "--list", "--list", "LIST", "LOG"},
                                "option '--list' needs a value, not the option '--list'"},
                      UsageCase{{"SearchListForgotten"},
                                {"search", "--list", "--ip", "10.1"},
                                "option '--list' needs a value, not the option '--ip'"},
                      UsageCase{{"PairsFilterForgotten"},
                                {"pairs", "--alias", "--format", "tsv", "LOG"},
                                "option '--alias' needs a value, not the option '--format'"},
                      UsageCase{{"MergeIntoStandardInput"},
                                {"merge", "--list", "-", "LOG"},
                                "the IP list must be a file, not standard input (--list -)"},
                      UsageCase{{"DryRunIntoStandardInput"},
                                {"merge", "-n", "--list=-", "LOG"},
                                "the IP list must be a file, not standard input (--list -)"},
                      UsageCase{{"MergeIntoStandardInputFromStandardInput"},
                                {"merge", "-l-", "-"},
                                "the IP list must be a file, not standard input (--list -)"},
                      UsageCase{{"SearchOfStandardInput"},
                                {"search", "--list", "-", "--alias", "Bob"},
                                "the IP list must be a file, not standard input (--list -)"}),
    testing::casename);

TEST(Help, ThePrograms) {
    for (const char* word : {"--help", "-h"}) {
        const Result r = run({word});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: talvo-logutil-cli COMMAND")) << r.out;
        for (const char* command : {"pairs", "merge", "search"}) {
            // The two blanks in front tie the match to the indented list of commands. The bare
            // word could also stand somewhere in a sentence of the help.
            EXPECT_NE(r.out.find(std::string("  ") + command), std::string::npos) << command;
        }
    }
}

// The lists of options need not be complete. They are a lower bound: each option named here must
// be mentioned in the help of its command.
TEST(Help, EachCommandsWithItsOptions) {
    const struct {
        const char* command;
        std::vector<std::string> options;
    } cases[] = {
        {"pairs", {"--format", "--jobs"}},
        {"merge", {"--list", "--dry-run", "--wait", "--format", "--jobs"}},
        {"search", {"--list", "--ip", "--alias", "--subnet", "--format"}},
    };
    for (const auto& c : cases) {
        const Result r = run({c.command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with(std::string("Usage: talvo-logutil-cli ") + c.command));
        for (const std::string& option : c.options) {
            EXPECT_NE(r.out.find(option), std::string::npos) << c.command << " " << option;
        }
    }
}

TEST(Help, TheHelpCommandShowsWhatTheHelpOptionShows) {
    const Result program = run({"help"});
    EXPECT_EQ(program.status, 0);
    // The two ways to ask are compared with each other and not with fixed text, so the help can be
    // reworded without a change to this test.
    EXPECT_EQ(program.out, run({"--help"}).out);
    EXPECT_NE(program.out.find("  help [COMMAND]"), std::string::npos) << program.out;
    for (const char* command : {"pairs", "merge", "search"}) {
        const Result r = run({"help", command});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out, run({command, "--help"}).out) << command;
        EXPECT_EQ(r.err, "") << command;
    }
}

TEST(Help, OfPairsShowsItsFilters) {
    const Result r = run({"help", "pairs"});
    for (const char* option : {"--ip", "--alias", "--subnet", "--format"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

TEST(Version, IsTheProgramsVersion) {
    // The text is compared in full, so a new version number has to be entered here too. The small
    // -v asks for the version as well, not for more output.
    for (const char* word : {"--version", "-V", "-v"}) {
        const Result r = run({word});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "talvo-logutil-cli 1.02\n");
    }
}

// merge

class Merge : public Program {
protected:
    // Three pairs among lines of chatter, not in sorted order. Most merges below start from this
    // log, which is why a count of "3 new" comes back so often.
    std::string log = dir.write("a.log", connect("ann", "2.2.2.2") + connect("Zed", "1.1.1.1") +
                                             chatter + connect("cat", "3.3.3.3"));
};

TEST_F(Merge, CreatesAMissingListWithTheLogsPairs) {
    const std::string list = dir.file("iplist.txt");
    const Result r = run({"merge", "--list", list, log});
    EXPECT_EQ(r.status, 0) << r.err;
    // A list that does not exist counts as an empty one, so "0 pairs before" is no failure. The
    // file is then written with CR LF line ends and sorted by alias.
    EXPECT_EQ(r.out, list + ": 0 pairs before, 3 after, 3 new\n");
    EXPECT_EQ(TempDir::read(list), "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\ncat, 3.3.3.3\r\n");
}

TEST_F(Merge, AddsTheNewPairsAndCountsThem) {
    const std::string list =
        dir.write("iplist.txt", "ann, 2.2.2.2\r\nbob, 4.4.4.4\r\nbob, 4.4.4.4\r\n");
    const std::string other = dir.write("b.log", connect("dan", "5.5.5.5"));
    Result r = run({"merge", "-l", list, log, other});
    EXPECT_EQ(r.status, 0) << r.err;
    // Bob's repeated line counts once, which makes 2 before. The log adds Zed and cat but not ann,
    // who is known, and the second log adds dan: 3 new and 5 after.
    EXPECT_EQ(r.out, list + ": 2 pairs before, 5 after, 3 new\n");
    EXPECT_EQ(TempDir::read(list),
              "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\nbob, 4.4.4.4\r\ncat, 3.3.3.3\r\ndan, 5.5.5.5\r\n");
    // The first log is merged again into the list it has already gone into. No pair is new, and
    // the status is 0 all the same, because the merge did what was asked.
    r = run({"merge", "-l", list, "--format=json", log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"before\": 5, \"after\": 5, \"new\": 0}\n");
}

// A list big enough to be read in ranges on threads, in no order, with repeats, entries that are
// no pair and a mark at its start: every number of jobs writes the same list and says the same.
TEST_F(Merge, WritesTheSameListWhateverTheNumberOfJobs) {
    std::string bytes = "\xEF\xBB\xBF";
    std::uint32_t state = 1;
    for (int k = 0; k < 450000; ++k) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = state >> 8;
        // The entries that are no pair come only after the first range.
        const bool odd = k > 300000;
        // Multiples of 10007 give a line with no comma, the first at 300210. In one out of three
        // of the later entries a line break replaces the comma and the blank, which splits the
        // entry into a name alone and an address alone, two lines that are no pairs.
        bytes += odd && k % 10007 == 0
                     ? "lonely\r\n"
                     : "player" + std::to_string(r % 90000) + (odd && r % 3 == 0 ? "\n" : ", ") +
                           "10." + std::to_string(r % 7) + ".0.1\r\n";
    }
    std::string written;
    std::string said;
    for (const char* jobs : {"1", "2", "3", "8"}) {
        const std::string list = dir.write(std::string("iplist") + jobs + ".txt", bytes);
        const Result r = run({"merge", "--drop-incomplete", "--jobs", jobs, "-l", list, log});
        ASSERT_EQ(r.status, 0) << r.err;
        // Each number of jobs has a list with another name. The path is cut from the start of the
        // output and out of the message, and what remains, the counts, can be compared.
        const std::string out =
            r.out.substr(list.size()) + r.err.substr(r.err.find(list) + list.size());
        // The first round, on one thread, sets the reference for the file and for the messages.
        // The later rounds are compared with it.
        if (written.empty()) {
            written = TempDir::read(list);
            said = out;
            EXPECT_NE(said.find("3 new"), std::string::npos) << said;
            continue;
        }
        EXPECT_EQ(TempDir::read(list), written) << jobs << " jobs";
        EXPECT_EQ(out, said) << jobs << " jobs";
    }
    // Refused alike, with the same first line that is no pair, whatever the number of jobs.
    std::string refusal;
    for (const char* jobs : {"1", "8"}) {
        const std::string list = dir.write(std::string("refused") + jobs + ".txt", bytes);
        const Result r = run({"merge", "--jobs", jobs, "-l", list, log});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(TempDir::read(list), bytes);
        const std::string err = r.err.substr(r.err.find(list) + list.size());
        // A split entry gives a line with a player's name alone, and one of these comes before the
        // first "lonely". If a thread reported the first bad line of its own range, another name
        // would stand here.
        EXPECT_NE(err.find("(the first: 'player"), std::string::npos) << err;
        if (refusal.empty()) {
            refusal = err;
        }
        EXPECT_EQ(err, refusal) << jobs << " jobs";
    }
}

// A list whose lines are not all pairs may be no IP list at all (the pairs command's tsv output,
// say): it is refused as it stands, even when quiet, unless its odd lines are to be left out.
TEST_F(Merge, RefusesAListOfLinesThatAreNoPairsUnlessTheyAreToBeLeftOut) {
    // Output of the pairs command in tsv form. It has lines and addresses but no commas, so not
    // one of its lines is an entry of a list.
    const std::string tsv = "Zed\t1.1.1.1\nann\t2.2.2.2\ncat\t3.3.3.3\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string err;
    } lists[] = {
        {"odd.txt", "ann, 2.2.2.2\r\nlonely\r\n, 9.9.9.9\r\n",
         "2 lines are not \"alias, address\" (the first: 'lonely')"},
        {"pairs.tsv", tsv, "3 lines are not \"alias, address\" (the first: 'Zed\\x091.1.1.1')"},
        {"bom.txt",
         "\xEF\xBB\xBF"
         "bob, 4.4.4.4\r\n\r\nann,\r\n",
         "1 line is not \"alias, address\" (the first: 'ann,')"},
    };
    for (const auto& c : lists) {
        const std::string list = dir.write(c.name, c.bytes);
        // Being quiet, only asking, and reading on two threads must make no difference: the
        // refusal, its message and the untouched file are the same.
        for (const char* how : {"--quiet", "--dry-run", "--jobs=2"}) {
            const Result r = run({"merge", how, "-l", list, log});
            EXPECT_EQ(r.status, 3) << c.name << how;
            EXPECT_EQ(r.out, "") << how;
            EXPECT_EQ(r.err, "talvo-logutil-cli: " + list + ": the IP list is left as it was: " +
                                 c.err + "; --drop-incomplete leaves such lines out\n")
                << how;
            EXPECT_EQ(TempDir::read(list), c.bytes);
        }
    }
    // The loop above has left odd.txt as it was written, so it can be used again here. With the
    // option its one good line is kept and the two others are counted and dropped.
    const std::string list = dir.file("odd.txt");
    const Result r = run({"merge", "--drop-incomplete", "-l", list, log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + list +
                         ": 2 entries have no alias or no address and are left out of the list\n");
    EXPECT_EQ(TempDir::read(list), "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\ncat, 3.3.3.3\r\n");
    // No line of the tsv file is a pair, so nothing of it remains. Its bytes happen to name the
    // log's three pairs, which now stand there in the form of a list.
    EXPECT_EQ(run({"merge", "-q", "-D", "-l", dir.file("pairs.tsv"), log}).status, 0);
    EXPECT_EQ(TempDir::read(dir.file("pairs.tsv")),
              "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\ncat, 3.3.3.3\r\n");
}

#if defined(__unix__)
// A merge that adds nothing writes nothing: hard links, backups by time and the window's next
// Over-Write see the list as it was. It still tells its counts.
TEST_F(Merge, ThatAddsNothingLeavesTheListUntouched) {
    // The second list is unsorted, ends its lines with LF and repeats a line. A rewrite would tidy
    // all of this, so its unchanged bytes show that nothing was written and not merely that the
    // same text was written again.
    for (const std::string bytes : {"Zed, 1.1.1.1\r\nann, 2.2.2.2\r\ncat, 3.3.3.3\r\n",
                                    "cat, 3.3.3.3\nZed, 1.1.1.1\nann, 2.2.2.2\nann, 2.2.2.2\n"}) {
        const std::string list = dir.write("iplist.txt", bytes);
        // The link of the round before is removed first, because creating a hard link fails when
        // the name is taken.
        std::filesystem::remove(dir.file("link.txt"));
        std::filesystem::create_hard_link(list, dir.file("link.txt"));
        struct stat before {};
        ASSERT_EQ(::stat(list.c_str(), &before), 0);
        const Result r = run({"merge", "--list", list, log});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, list + ": 3 pairs before, 3 after, 0 new\n");
        struct stat after {};
        ASSERT_EQ(::stat(list.c_str(), &after), 0);
        // Replacing a file by renaming a new one over it would give the path another inode and
        // leave the old one to the link alone. The same inode number and a count of two links rule
        // that out, and the time of change down to the nanosecond rules out a write in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(TempDir::read(list), bytes);
    }
}
#endif

TEST_F(Merge, DryRunPrintsTheNewPairsAndLeavesTheListByteForByte) {
    // Mixed line ends, a blank line, an entry without a blank after its comma and no line end at
    // the end of the file. A dry run has to cope with these and hand none of them back tidied.
    const std::string bytes = "cat, 3.3.3.3\nann, 2.2.2.2\r\n\r\nzoe,9.9.9.9";
    const std::string list = dir.write("iplist.txt", bytes);
    Result r = run({"merge", "--dry-run", "--list", list, log});
    EXPECT_EQ(r.status, 0) << r.err;
    // Of the log's three pairs ann and cat are in the list, one after LF and one after CR LF, so
    // Zed alone is new. The dry run prints the new pairs in place of the counts.
    EXPECT_EQ(r.out, "Zed, 1.1.1.1\n");
    EXPECT_EQ(TempDir::read(list), bytes);

    const std::string missing = dir.file("missing.txt");
    r = run({"merge", "-n", "-f", "tsv", "-l", missing, log});
    EXPECT_EQ(r.out, "Zed\t1.1.1.1\nann\t2.2.2.2\ncat\t3.3.3.3\n");
    // Against a list that does not exist every pair is new, and the pairs are printed without the
    // list being made.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string full =
        dir.write("full.txt", "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\ncat, 3.3.3.3\r\n");
    r = run({"merge", "-n", "-l", full, log});
    // Like a search, a dry run that has nothing to print ends with status 1. The real merge ends
    // with 0 in the same case.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(Merge, NeverWritesOverALog) {
    const std::string bytes = TempDir::read(log);
    // The link has another name than the log but leads to the same file. Comparing the two paths
    // as text would miss it, so the program has to look at the files themselves.
    std::filesystem::create_symlink(log, dir.file("link.txt"));
    for (const std::string& list : {log, dir.file("link.txt")}) {
        // The log that is also the list comes second among the logs, so a check of the first one
        // alone would let it be written over.
        const Result r = run({"merge", "--list", list, dir.write("b.log", chatter), log});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + list +
                             ": the IP list is one of the logs, and a log is never written over\n");
        EXPECT_EQ(TempDir::read(log), bytes);
    }
}

TEST_F(Merge, AFailingLogLeavesTheListAsItWas) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    // The first log can be read and has new pairs. The second fails, and then none of the first
    // one's pairs may reach the list, or a repeated run would start from a half-merged state.
    const Result r = run({"merge", "--list", list, log, dir.file("missing.log")});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
}

TEST_F(Merge, RefusesACompressedListRatherThanWriteOverIt) {
    const std::string bytes = gzipped("bob, 4.4.4.4\r\n");
    const std::string list = dir.write("iplist.txt.gz", bytes);
    // The merge and the search both fail as readers of the list. If the compressed bytes were
    // taken for text, the merge would write a plain list over them.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"merge", "--list", list, log},
          std::vector<std::string>{"search", "--list", list, "--alias", "bob"}}) {
        const Result r = run(words);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + list + ": " + listcouldnotopen +
                             " (it is compressed with gzip)\n");
    }
    EXPECT_EQ(TempDir::read(list), bytes);
}

#if defined(__unix__)
TEST_F(Merge, IntoAReadOnlyFolderFailsWithStatusThreeAndTheListUnchanged) {
    const auto folder = dir.path() / "readonly";
    std::filesystem::create_directory(folder);
    const std::string list = (folder / "iplist.txt").string();
    const std::string bytes = "bob, 4.4.4.4\r\n";
    // The list has to be written before the right to write is taken from the folder, as no new
    // file can be made in it afterwards.
    TempDir::read(dir.write("readonly/iplist.txt", bytes));
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // Two targets: a list that exists and may be read, and one that would have to be created. Both
    // need an entry made in the folder and fail with the same words.
    for (const std::string& target : {list, (folder / "new.txt").string()}) {
        // Root is not held back by the permission bits of a folder, so this run drops those rights
        // first. Without that the merge would succeed wherever the tests run as root.
        const Result r = run({"merge", "--list", target, log}, {}, Rights::withoutroot);
        if (r.status == 125) {
            GTEST_SKIP() << "the rights of root could not be dropped";
        }
        EXPECT_EQ(r.status, 3) << target;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "talvo-logutil-cli: " + target +
                      ": cannot write the IP list, which is left as it was (Permission denied)\n");
    }
    EXPECT_EQ(TempDir::read(list), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder / "new.txt"));
    // One entry is the list itself. A temporary file or a lock file left by the failed merge would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}
#endif

// The shipped rotation runs as root in the game server's folder: a player who took over that
// account makes the list a link to a file of root's. Root's merge refuses it, says how to run it,
// and writes nothing anywhere.
TEST_F(Merge, AsRootRefusesAListAnotherUserCouldPointElsewhere) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root's rights are refused so";
    }
    // The user's number must belong to the name in the expected message. The program looks the
    // name up and puts it into the advice on how to run the merge.
    constexpr uid_t nobody = 65534;
    const auto game = dir.path() / "game";
    std::filesystem::create_directory(game);
    const std::string secret = dir.write("secret", "root:x:0:0\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string list = (game / "iplist.txt").string();
    std::filesystem::create_symlink(secret, list);
    // lchown changes the owner of the link itself. chown would follow the link and give the secret
    // file away, and the test would then be about something else.
    ASSERT_EQ(lchown(list.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(game.c_str(), nobody, nobody), 0);
    const Result r = run({"merge", "--quiet", "--list", list, log});
    EXPECT_EQ(r.status, 3);
    // The message comes in spite of --quiet. It names the folder, who can change it and the
    // command to use instead, so the owner of a nightly job can act on it from the mail alone.
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + list +
                         ": root does not write the IP list, which is left as it was (" +
                         game.string() +
                         " can be changed by nobody, not by root alone; run the merge as the "
                         "list's owner (runuser -u nobody))\n");
    EXPECT_EQ(TempDir::read(secret), "root:x:0:0\n");
    // The link is still a link, so it was neither followed nor replaced by a new file of the same
    // name.
    EXPECT_TRUE(std::filesystem::is_symlink(list));
}

// Nightly merges of several servers start at the same minute into one list: each waits its turn
// and starts from what the one before wrote, so the list ends with every pair of every log, and
// each pair is told as new once.
TEST_F(Merge, ManyAtOnceIntoOneListKeepEveryPairAndLeaveNothingBesideIt) {
    constexpr int merges = 16;
    constexpr int pairseach = 150;
    const std::string list = dir.write("iplist.txt", "old, 9.9.9.9\r\n");
    std::vector<std::string> expected = {"old, 9.9.9.9", "shared, 1.1.1.1"};
    // The fixture has already written a.log into the same folder, so it belongs to the expected
    // names from the start. The logs of the servers are added in the loop.
    std::vector<std::string> names = {"a.log", "iplist.txt"};
    std::vector<std::unique_ptr<Started>> started;
    for (int m = 0; m < merges; ++m) {
        // Every log holds this one pair as well as 150 of its own. Whichever merge comes first
        // tells it as new, and the fifteen others must already find it in the list.
        std::string bytes = connect("shared", "1.1.1.1");
        for (int p = 0; p < pairseach; ++p) {
            const std::string alias = "s" + std::to_string(m) + "p" + std::to_string(p);
            const std::string address = "10." + std::to_string(m) + ".0." + std::to_string(p);
            bytes += connect(alias, address);
            expected.push_back(alias + ", " + address);
        }
        names.push_back("server" + std::to_string(m) + ".log");
        const std::string server = dir.write(names.back(), bytes);
        // The merges are started without waiting for any of them, so they overlap. The pointers
        // let the vector grow without moving an object that looks after a running child.
        started.push_back(std::make_unique<Started>(std::vector<std::string>{
            "merge", "--jobs", "1", "--format", "json", "--list", list, server}));
    }
    int told = 0;
    for (auto& merge : started) {
        const Result r = merge->finished();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto at = r.out.find("\"new\": ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The text looked for is seven characters long, so the number starts at that offset, and
        // stoi stops at the closing brace.
        told += std::stoi(r.out.substr(at + 7));
    }
    // 16 * 150 own pairs and the shared one make 2401. A higher sum means that a merge started
    // from an old list and told a pair again. A pair that was lost would show in the comparison of
    // the lines below.
    EXPECT_EQ(told, merges * pairseach + 1);
    std::vector<std::string> lines;
    std::istringstream written(TempDir::read(list));
    for (std::string line; std::getline(written, line);) {
        // getline takes the LF away and leaves the CR, which is the last character of each line
        // because the list is written with CR LF.
        lines.push_back(line.substr(0, line.size() - 1));  // without the CR
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(namesin(dir.path()), names);
}

// Another program holds the list while it changes it: the merge waits, and then merges into the
// list that program left.
TEST_F(Merge, WaitsWhileTheListIsHeldAndThenStartsFromWhatTheHolderWrote) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    FileLock holder;
    // The lock is taken in the test process with the same class, before the merge is started. In
    // the other order the merge could be done before the list is held.
    ASSERT_EQ(holder.lock(list, std::chrono::milliseconds(0)), FileLock::Outcome::locked);
    Started merge({"merge", "--list", list, log});
    // The pause gives the child time to start and to arrive at the lock. That it still runs
    // afterwards, with the list unchanged, is what shows that it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(merge.running()) << "it waits while the list is held";
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
    // The list is replaced while the lock is held and released after that, as another writer would
    // do it.
    ASSERT_TRUE(replacefile(list, "bob, 4.4.4.4\r\ndan, 5.5.5.5\r\n"));
    holder.unlock();
    const Result r = merge.finished();
    EXPECT_EQ(r.status, 0) << r.err;
    // "2 pairs before" counts bob and dan. A merge that had read the list before it got the lock
    // would tell 1 and would write the list without dan.
    EXPECT_EQ(r.out, list + ": 2 pairs before, 5 after, 3 new\n");
    EXPECT_EQ(TempDir::read(list),
              "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\nbob, 4.4.4.4\r\ncat, 3.3.3.3\r\ndan, 5.5.5.5\r\n");
    EXPECT_EQ(namesin(dir.path()), (std::vector<std::string>{"a.log", "iplist.txt"}));
}

TEST_F(Merge, PastItsWaitFailsWithStatusThreeAndTheListUnchanged) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    const std::string missing = dir.file("new.txt");
    FileLock holder;
    FileLock another;
    ASSERT_EQ(holder.lock(list, std::chrono::milliseconds(0)), FileLock::Outcome::locked);
    // A path can be locked although no file is there yet. This keeps two merges that both want to
    // create the same list from doing so at once.
    ASSERT_EQ(another.lock(missing, std::chrono::milliseconds(0)), FileLock::Outcome::locked);
    for (const std::string wait : {"0", "1"}) {
        // The message counts in words: "1 second" but "0 seconds". A wait of 0 means one try and
        // no waiting.
        const std::string seconds = wait == "1" ? " second" : " seconds";
        for (const std::string& target : {list, missing}) {
            const Result r = run({"merge", "--wait", wait, "--list", target, log});
            EXPECT_EQ(r.status, 3) << target;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "talvo-logutil-cli: " + target +
                                 ": cannot write the IP list, which is left as it was (another "
                                 "program still holds it after " +
                                 wait + seconds + " of --wait)\n");
        }
    }
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
    // The lock on the list that does not exist is given back first. After that no file of that
    // name and no lock file may be left in the folder.
    another.unlock();
    EXPECT_EQ(namesin(dir.path()), (std::vector<std::string>{"a.log", "iplist.txt"}));
    // A dry run changes nothing, and so waits for nothing.
    const Result r = run({"merge", "-n", "--wait", "0", "--list", list, log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Zed, 1.1.1.1\nann, 2.2.2.2\ncat, 3.3.3.3\n");
}

// Standard input read as a log must be neither the list, which would become a list of its own
// lines, nor a log given by name as well.
TEST_F(Merge, RefusesStandardInputThatIsTheListOrOneOfTheLogs) {
    // In the cases below the second text is the path of a file that becomes the program's standard
    // input, so the program is not told its name and has to recognise the file itself.
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    const std::string logbytes = TempDir::read(log);
    const struct {
        std::vector<std::string> words;
        std::string input;
        std::string err;
    } cases[] = {
        {{"merge", "--list", list, "-"},
         list,
         list + ": the IP list is standard input, one of the logs, and a log is never written "
                "over"},
        {{"merge", "--list", log, "-"},
         log,
         log + ": the IP list is standard input, one of the logs, and a log is never written "
               "over"},
        {{"merge", "--list", list, log, "-"},
         log,
         "standard input: cannot read the log (it is the log " + log + " too)"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.words, {}, Rights::asgiven, {}, {}, c.input);
        // All three are mistakes in the command and not failures of a file, hence status 2. The
        // third is refused because the same log would be read twice.
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + c.err + "\n");
    }
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
    EXPECT_EQ(TempDir::read(log), logbytes);
    // Standard input that is another file is a log as ever.
    const std::string other = dir.write("b.log", connect("dan", "5.5.5.5"));
    const Result r = run({"merge", "--list", list, "-"}, {}, Rights::asgiven, {}, {}, other);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\ndan, 5.5.5.5\r\n");
}

// A player may name himself after a pair: the name is one alias, read back whole, and framing
// another address is not possible; the same log merged again adds nothing.
TEST_F(Merge, ANameWithACommaIsOneAliasAndTheSameLogAgainAddsNothing) {
    // The alias itself looks like a pair with its own address. The second line has a comma in its
    // address and is not taken up at all, which is why the count below is 1 and not 2.
    const std::string victim =
        dir.write("v.log", connect("Victim, 10.9.9.9", "203.0.113.5") + connect("x", "1,2"));
    const std::string list = dir.file("iplist.txt");
    Result r = run({"merge", "-f", "json", "--list", list, victim});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"before\": 0, \"after\": 1, \"new\": 1}\n");
    EXPECT_EQ(TempDir::read(list), "Victim, 10.9.9.9, 203.0.113.5\r\n");
    r = run({"merge", "-f", "json", "--list", list, victim});
    EXPECT_EQ(r.out, "{\"before\": 1, \"after\": 1, \"new\": 0}\n");
    // Status 1 shows that the address inside the name cannot be found as an address. The search
    // after it finds the entry by its real one.
    EXPECT_EQ(run({"search", "--list", list, "--ip", "10.9.9.9"}).status, 1);
    r = run({"search", "--list", list, "--ip", "203.0.113.5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Victim, 10.9.9.9, 203.0.113.5\n");
}

#if defined(__unix__)
// A device never ends: given as a log, it is refused before it is read.
TEST_F(Merge, ALogThatIsADeviceIsRefusedAtOnce) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    const std::string character = dir.file("zero");
    const std::string block = dir.file("disk");
    if (mknod(character.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0 ||
        mknod(block.c_str(), S_IFBLK | 0666, makedev(7, 0)) != 0) {
        GTEST_SKIP() << "no device node can be made here";
    }
    for (const std::string& device : {character, block}) {
        // The merge gets a readable log in front of the device and must still refuse, with the
        // same words as pairs. A reader that started on the device would run into the time limit.
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"pairs", device},
              std::vector<std::string>{"merge", "--list", list, log, device}}) {
            const Result r = run(words);
            EXPECT_EQ(r.status, 3) << device;
            EXPECT_EQ(r.err, "talvo-logutil-cli: " + device + ": " + logcouldnotopen +
                                 " (it is a device)\n");
        }
    }
    // So is standard input that is a device other than a terminal, on one thread or many.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"pairs", "-"}, std::vector<std::string>{"pairs", "-j", "4", "-"},
          std::vector<std::string>{"merge", "--list", list, log, "-"}}) {
        // The device is opened by the test and handed over as standard input, so the program
        // cannot judge by a path. It has to ask what kind of file it was given.
        const Result r = run(words, {}, Rights::asgiven, {}, {}, character);
        EXPECT_EQ(r.status, 3) << words.size();
        EXPECT_EQ(r.err, "talvo-logutil-cli: standard input: " + std::string(logcouldnotopen) +
                             " (it is a device)\n");
    }
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
}
#endif

// Where there are no drives, a path that begins with one names no file, and none is made of it
// in the folder the program runs in.
TEST_F(Merge, ADriveLetterPathNamesNoFileAndMakesNone) {
    // The program runs in the temporary folder, as "c:x" is an ordinary file name on such a system
    // and a file of that name would appear there.
    Result r = run({"pairs", "c:x"}, {}, Rights::asgiven, {}, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "talvo-logutil-cli: c:x: " + std::string(logcouldnotopen) +
                         " (this system has no drive letters)\n");
    r = run({"merge", "--list", "c:\\logs\\iplist.txt", log}, {}, Rights::asgiven, {}, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "talvo-logutil-cli: c:\\logs\\iplist.txt: cannot write the IP list, which is left as "
              "it was (this system has no drive letters)\n");
    EXPECT_EQ(namesin(dir.path()), std::vector<std::string>{"a.log"});
}

// What the window writes after loading each log and the list, Combine and Over-Write, one log
// after another.
std::string windowwrites(const std::vector<std::string>& logs, const std::string& list) {
    testing::Harness h;
    Workspace& w = h.workspace;
    // The steps keep the order a user follows. The list is loaded anew for each log because the
    // round before has written it, and Over-Write refuses a list that has changed since it was
    // loaded.
    for (const std::string& log : logs) {
        testing::setlogfilepath(w, log);
        w.loadlogfile();
        testing::setiplistpath(w, list);
        w.loadiplist();
        w.combine();
        w.overwriteiplist();
    }
    // A message would mean that a step failed or was refused, and the file would then not be what
    // the window really writes.
    EXPECT_TRUE(h.dialogs.messages.empty());
    return TempDir::read(list);
}

// The window has the log and the list loaded and combined when the nightly merge adds a pair to
// the list: Over-Write then keeps that pair, by refusing until the list is loaded again.
TEST(MergeBesideTheWindow, APairTheMergeAddedIsNeverLostToOverWrite) {
    TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlogfilepath(w, dir.write("server.log", connect("ann", "2.2.2.2")));
    w.loadlogfile();
    testing::setiplistpath(w, dir.write("iplist.txt", "bob, 4.4.4.4\r\n"));
    w.loadiplist();
    w.combine();
    // The merge is a separate process and changes the file behind the window's back, after the
    // window has loaded it and combined.
    const Result r = run({"merge", "--list", testing::state(w).iplistpath,
                          dir.write("cron.log", connect("Cron", "9.9.9.9"))});
    ASSERT_EQ(r.status, 0) << r.err;
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages,
              std::vector<std::string>{"The IP List File has changed since it was loaded, and "
                                       "has not been written. Please load the IP List again, and "
                                       "retry."});
    // Cron's pair is there and ann's is not: the refused Over-Write has written nothing, neither
    // over the merge's work nor beside it.
    EXPECT_EQ(TempDir::read(testing::state(w).iplistpath), "Cron, 9.9.9.9\r\nbob, 4.4.4.4\r\n");
    // Loading the list again is enough. The log is still held by the window, so combining now
    // gives ann's pair together with the one the merge added.
    w.loadiplist();
    w.combine();
    w.overwriteiplist();
    EXPECT_EQ(TempDir::read(testing::state(w).iplistpath),
              "Cron, 9.9.9.9\r\nann, 2.2.2.2\r\nbob, 4.4.4.4\r\n");
}

struct WindowCase : testing::NamedCase {
    std::vector<std::string> logs;
    // The bytes the list holds before either side touches it. Both sides get their own copy.
    std::string list;
};

class MergeAsTheWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(MergeAsTheWindow, WritesTheSameFileByteForByte) {
    TempDir dir;
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < GetParam().logs.size(); ++i) {
        logs.push_back(dir.write("log" + std::to_string(i), GetParam().logs[i]));
    }
    // Two copies are needed because each side writes its list. The logs are shared, as both only
    // read them.
    const std::string windowlist = dir.write("window.txt", GetParam().list);
    const std::string ourlist = dir.write("ours.txt", GetParam().list);
    // The window leaves out the list's lines that are no pairs, as a merge told so does.
    std::vector<std::string> words = {"merge", "--drop-incomplete", "--list", ourlist};
    words.insert(words.end(), logs.begin(), logs.end());
    const Result r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    // The window's result is the expected one, whatever it may be. The test states no text of its
    // own, so both sides have to follow the same rules for odd lines, order and line ends.
    const std::string written = windowwrites(logs, windowlist);
    EXPECT_EQ(TempDir::read(ourlist), written);
    // Two empty files would be equal as well. This makes sure that there was something to compare.
    EXPECT_FALSE(written.empty());
}

// The odd list has blank lines, a line without a comma, one without a blank after it, a comma in
// an alias, entries without one of their texts, a repeated line, an LF without a CR and a last
// line that is not ended. The last case checks that a log with LF line ends is read by both alike.
INSTANTIATE_TEST_SUITE_P(
    Window, MergeAsTheWindow,
    ::testing::Values(WindowCase{{"OneLog"},
                                 {connect("ann", "2.2.2.2") + chatter + connect("Zed", "1.1.1.1")},
                                 "bob, 4.4.4.4\r\nann, 2.2.2.2\r\n"},
                      WindowCase{{"TwoLogs"},
                                 {connect("ann", "2.2.2.2") + connect("Zed", "1.1.1.1"),
                                  connect("bob", "4.4.4.4") + connect("eve", "5.5.5.5") + chatter},
                                 "zoe, 9.9.9.9\r\n"},
                      WindowCase{
                          {"ListOfOddLines"},
                          {connect("ann", "2.2.2.2") + connect("", "7.7.7.7") + connect("x", "") +
                           connect("Caf\xe9", "1.1.1.1")},
                          "\r\n\r\nlonely\r\nbob,4.4.4.4\r\na,b, 5.5.5.5\r\n, 6.6.6.6\r\nann,\r\n"
                          "  , 8.8.8.8\r\nann, 2.2.2.2\r\nann, 2.2.2.2\r\nLF only\nline, 3.3.3.3"},
                      WindowCase{{"LogOfLinuxLineEnds"},
                                 {"[21:03:09] Server: (ann connected from 2.2.2.2)\n"
                                  "[21:03:09] Server: (Bob connected from 1.1.1.1)\n"},
                                 "cat, 3.3.3.3\r\n"}),
    testing::casename);

// Every compressed log log rotation can leave.

class CompressedLog : public ::testing::TestWithParam<testing::Packer> {
protected:
    TempDir dir;
    std::string text = connect("ann", "2.2.2.2") + chatter + connect("Zed", "1.1.1.1");
};

TEST_P(CompressedLog, ReadsAsThePlainLogFromAFileAndStandardInput) {
    const std::string packed = GetParam().pack(text);
    const Result plain = run({"pairs", dir.write("server.log", text)});
    // The plain log's output is checked against fixed text, since the lines below only compare
    // with it.
    ASSERT_EQ(plain.out, "Zed, 1.1.1.1\nann, 2.2.2.2\n");
    // The ending ".x" belongs to no format, so the program has to recognise each one by its first
    // bytes.
    const Result file = run({"pairs", dir.write("server.log.1.x", packed)});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, plain.out);
    const Result piped = run({"pairs", "-"}, packed);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, plain.out);
    // Streams one after another, as several rotated logs joined with cat.
    const Result joined = run({"pairs", "-"}, packed + GetParam().pack(connect("Bob", "3.3.3.3")));
    // The second stream holds Bob's pair alone, which sorts in front of the two others. It would
    // be absent if reading stopped at the end of the first stream.
    EXPECT_EQ(joined.out, "Bob, 3.3.3.3\n" + plain.out);
}

TEST_P(CompressedLog, CutShortIsStatusThreeAndTheListStaysAsItWas) {
    const std::string packed = GetParam().pack(text + std::string(20000, 'x'));
    // Five bytes are cut from the end. The connect lines stand at the beginning, so they can be
    // unpacked before the cut is met, and they must still not reach the list.
    const std::string log = dir.write("cut", packed.substr(0, packed.size() - 5));
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    const Result r = run({"merge", "--list", list, log});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + log +
                         ": cannot read the log (the compressed file is cut short)\n");
    EXPECT_EQ(TempDir::read(list), "bob, 4.4.4.4\r\n");
}

TEST_P(CompressedLog, IsRefusedAsAList) {
    const std::string bytes = GetParam().pack("bob, 4.4.4.4\r\n");
    const std::string list = dir.write("iplist.txt", bytes);
    const Result r = run({"merge", "--list", list, dir.write("a.log", text)});
    EXPECT_EQ(r.status, 3);
    // The format is named after the packer, so the message has to tell which compression was found
    // and not just that there was one.
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + list +
                         ": cannot read the IP list (it is compressed "
                         "with " +
                         GetParam().name + ")\n");
    EXPECT_EQ(TempDir::read(list), bytes);
}

// The name of each packer becomes the last part of its test's name, so a failure says at once
// which format it concerns.
INSTANTIATE_TEST_SUITE_P(Formats, CompressedLog, ::testing::ValuesIn(testing::packers),
                         [](const auto& info) { return std::string(info.param.name); });

// Data that begins like a format that is not read here is refused, never read as a log of no
// connect lines.
TEST_F(Program, ALogInAFormatNotReadHereIsStatusThree) {
    using namespace std::string_literals;
    const struct {
        const char* format;
        std::string bytes;
    } cases[] = {
        {"lz4", "\x04\x22\x4d\x18\x64\x40\xa7\x00\x00\x00\x00"s},
        {"lz4", "\x02\x21\x4c\x18\x10\x00\x00\x00"s},
        {"compress", "\x1f\x9d\x90\x5b\x64"s},
        {"lzip", "LZIP\x01\x0c\x00"s},
        {"lzop", "\x89LZO\0\r\n\x1a\n\x10\x30"s},
    };
    for (const auto& c : cases) {
        const std::string log = dir.write("server.log.1", c.bytes);
        const Result r = run({"pairs", log});
        EXPECT_EQ(r.status, 3) << c.format;
        // The message names the format and says what to do. Read as text, such a file would merely
        // give the warning that it has no connect lines, and its pairs would be missed.
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + log + ": cannot read the log (it is compressed " +
                             "with " + c.format + ", which is not read here: unpack it first)\n");
    }
}

// A terminal gets no raw control byte.

#if defined(__unix__)
// Runs the program with its standard output on a pseudo-terminal of its own, in raw mode so that
// the test sees the bytes as the program writes them.
Result runonterminal(const std::vector<std::string>& words) {
    Result result;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process,
    // which could otherwise receive signals through it.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    // Held open to the end, so that reading the master never meets a terminal that has closed.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode turns off the terminal's own changes to the output. Otherwise each line feed would
    // arrive as CR LF and no comparison with the expected text would hold.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    int errors[2];
    // Errors go through a pipe of their own, so messages and results are not mixed on the
    // terminal.
    if (slave < 0 || pipe(errors) != 0) {
        ADD_FAILURE() << "no terminal or pipe";
        return result;
    }
    // execv takes pointers to changeable characters and a null pointer at the end. The pointers
    // lead into these strings, so the vector must not be changed once they have been taken.
    std::vector<std::string> argv = {LOGUTIL_CLI};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> pointers;
    for (std::string& word : argv) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        execv(pointers[0], pointers.data());
        // Reached only when execv fails. The child is a copy of the test process and must not
        // return into the test, so it ends here with a status no test expects.
        _exit(127);
    }
    // The parent gives up its writing end. As long as it held it, reading the errors would not
    // come to an end after the child has gone.
    close(errors[1]);
    // Without this the read that finds nothing more would wait for further output. The loop needs
    // it to return so that it can look after the child and the other pipe.
    fcntl(master, F_SETFL, O_NONBLOCK);
    // Reads what is there and tells whether the end was reached. A read that gives 0 is the end,
    // while -1, as when the terminal has nothing at the moment, is not.
    const auto drain = [&](int fd, std::string& into) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        }
        return got == 0;
    };
    int status = 0;
    bool errorsended = false;
    // The loop goes on until the child has ended and its errors have been read to the end. Once
    // the child has been collected, a further waitpid gives -1 and not 0 and leaves the status
    // alone, so the first half of the condition stays false.
    while (waitpid(child, &status, WNOHANG) == 0 || !errorsended) {
        pollfd fds[2] = {{master, POLLIN, 0}, {errors[0], POLLIN, 0}};
        // The wait of at most 100 milliseconds brings the loop back to waitpid even when nothing
        // is written. After the errors have ended, only the terminal is waited for, as a closed
        // pipe would report itself at once every time.
        poll(fds, errorsended ? 1 : 2, 100);
        drain(master, result.out);
        // A pipe whose writer has gone may report just that it was hung up, with nothing to read.
        // Both signs lead to the read that finds the end.
        if (!errorsended && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            errorsended = drain(errors[0], result.err);
        }
    }
    // The child may have written between the last read and its end. The terminal side kept open by
    // the test holds those bytes until they are fetched here.
    drain(master, result.out);
    close(errors[0]);
    close(slave);
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Names a hostile or careless player may take: escape sequences that set a terminal's title and
// clear its screen, a NUL, DEL, a backslash, a byte Windows-1252 leaves undefined, and bytes of
// the upper half.
class Terminal : public Program {
protected:
    std::string log = dir.write(
        "server.log", connect("\x1b]0;pwned\x07\x1b[2J", "10.0.0.1") +
                          connect("back\\slash", "10.0.0.2") + connect("del\x7f", "10.0.0.3") +
                          connect("euro\x80", "10.0.0.4") +
                          connect(std::string("nul\0byte", 8), "10.0.0.5") +
                          connect("undefined\x81", "10.0.0.6") + connect("\xc1rmor", "10.0.0.7"));
    // As the pairs list them: by the bytes of their aliases.
    std::vector<std::pair<std::string, std::string>> raw = {
        {"\x1b]0;pwned\x07\x1b[2J", "10.0.0.1"},
        {"back\\slash", "10.0.0.2"},
        {"del\x7f", "10.0.0.3"},
        {"euro\x80", "10.0.0.4"},
        {std::string("nul\0byte", 8), "10.0.0.5"},
        {"undefined\x81", "10.0.0.6"},
        {"\xc1rmor", "10.0.0.7"}};
    // What the terminal must get for the same seven names in the same order. A control byte
    // becomes \x and two capital hex digits, a backslash is doubled so that it cannot be mistaken
    // for such an escape, and a byte with a character in Windows-1252 becomes that character: 80
    // the euro sign, C1 an accented A. 81 has none and is escaped.
    std::vector<std::pair<std::string, std::string>> shown = {
        {"\\x1B]0;pwned\\x07\\x1B[2J", "10.0.0.1"},
        {"back\\\\slash", "10.0.0.2"},
        {"del\\x7F", "10.0.0.3"},
        {"euro\u20ac", "10.0.0.4"},
        {"nul\\x00byte", "10.0.0.5"},
        {"undefined\\x81", "10.0.0.6"},
        {"\u00c1rmor", "10.0.0.7"}};

    // Joins the pairs into the text a command prints. The separator is a comma with a blank for
    // the list format and a TAB for tsv.
    static std::string lines(const std::vector<std::pair<std::string, std::string>>& pairs,
                             const std::string& between) {
        std::string text;
        for (const auto& [alias, address] : pairs) {
            text += alias + between + address + "\n";
        }
        return text;
    }
};

TEST_F(Terminal, GetsEachNameAsTheWindowShowsItAndNoRawControlByte) {
    // An empty file is a valid list with no pairs. The merge fills it with the raw names, so the
    // search below reads from a file what pairs reads from the log.
    const std::string list = dir.write("iplist.txt", "");
    ASSERT_EQ(run({"merge", "--list", list, log}).status, 0);
    const struct {
        std::vector<std::string> words;
        std::string between;
    } cases[] = {
        {{"pairs", log}, ", "},
        {{"pairs", "--format", "tsv", log}, "\t"},
        {{"search", "--list", list, "--ip", "10.0"}, ", "},
        {{"merge", "--dry-run", "--list", dir.file("new.txt"), log}, ", "},
    };
    for (const auto& c : cases) {
        const Result r = runonterminal(c.words);
        EXPECT_EQ(r.status, 0) << c.words.front() << ": " << r.err;
        EXPECT_EQ(r.out, lines(shown, c.between)) << c.words.front();
        // The comparison above already fixes the whole text. This loop states the rule itself, so
        // a wrong entry in the expected names could not hide a control byte.
        for (const char control : {'\x1b', '\x07', '\0', '\x7f'}) {
            EXPECT_EQ(r.out.find(control), std::string::npos) << c.words.front();
        }
    }
}

TEST_F(Terminal, APipeGetsTheBytesExactly) {
    // Here the output is no terminal, so a program that processes it gets the names as the log has
    // them. The second line shows that this is what --escape=auto means.
    EXPECT_EQ(run({"pairs", log}).out, lines(raw, ", "));
    EXPECT_EQ(run({"pairs", "--escape=auto", log}).out, lines(raw, ", "));
}

TEST_F(Terminal, EscapeChoosesOverWhereTheOutputGoes) {
    // Both directions are tried: escaping into a pipe, and raw bytes on a terminal when the user
    // asks for them.
    EXPECT_EQ(run({"pairs", "--escape", "always", log}).out, lines(shown, ", "));
    EXPECT_EQ(runonterminal({"pairs", "--escape=never", log}).out, lines(raw, ", "));
    // JSON escapes its control characters wherever it goes.
    EXPECT_EQ(runonterminal({"pairs", "-f", "json", log}).out,
              run({"pairs", "-f", "json", log}).out);
}

// The messages quote paths and entries with their control bytes escaped too.
TEST_F(Terminal, MessagesShowNoRawControlByte) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    // Messages go to a pipe here and are escaped all the same. Unlike the results, they are meant
    // for a person wherever they go.
    const Result r = run({"search", "--list", list, "--alias", "\x1b[2J"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + list + ": no entry matches '\\x1B[2J'\n");
    // The file need not exist, as its name is what matters. Only the last part of the path has
    // control bytes, so the rest of the message is the path as it is.
    const std::string missing = dir.file("\x1b]0;x\x07.log");
    EXPECT_EQ(run({"pairs", missing}).err,
              "talvo-logutil-cli: " + dir.file("\\x1B]0;x\\x07.log") +
                  ": cannot read the log (No such file or directory)\n");
}
#endif

// merge --quiet, and the warning of a log that is no server log.

TEST_F(Merge, QuietPrintsNothingButFailures) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\nlonely\r\n");
    Result r = run({"merge", "--quiet", "--drop-incomplete", "--list", list, log});
    EXPECT_EQ(r.status, 0) << r.err;
    // Neither the counts nor the note about the line that was left out appears. The list below
    // shows that the merge took place and that "lonely" is gone.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TempDir::read(list),
              "Zed, 1.1.1.1\r\nann, 2.2.2.2\r\nbob, 4.4.4.4\r\ncat, 3.3.3.3\r\n");
    r = run({"merge", "-q", "--list", list, dir.file("missing.log")});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + dir.file("missing.log") +
                         ": cannot read the log (No such file or directory)\n");
}

TEST_F(Merge, WarnsOfALogWithoutConnectLinesEvenWhenQuiet) {
    const std::string list = dir.write("iplist.txt", "bob, 4.4.4.4\r\n");
    // A log whose time stamps grew longer: the "(" no longer stands at position 20.
    const std::string other = dir.write(
        "other.log", "[2026-12-25 21:03:09] Server: (Sparrow connected from 1.2.3.4)\r\n");
    // The dry run has to come first. The quiet merge writes the log's pairs into the list, and a
    // dry run after it would find nothing new and end with status 1.
    for (const char* quiet : {"--dry-run", "--quiet"}) {
        const Result r = run({"merge", quiet, "--list", list, log, other});
        EXPECT_EQ(r.status, 0) << quiet;
        EXPECT_EQ(r.err,
                  "talvo-logutil-cli: " + other + ": no connect lines: is this a server log?\n");
    }
    // Standard input is named so; an empty log is no cause for a warning; on one thread or many,
    // the warnings come in the order of the logs, before a failure.
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        // Three logs, and two warnings: for the chatter on standard input and for the log with
        // long time stamps, in the order of the command line. The empty log between them gives
        // none.
        Result r =
            run({"merge", "-q", jobs, "-l", list, "-", dir.write("empty.log", ""), other}, chatter);
        EXPECT_EQ(r.status, 0) << jobs;
        EXPECT_EQ(r.err,
                  "talvo-logutil-cli: standard input: no connect lines: is this a server log?\n"
                  "talvo-logutil-cli: " +
                      other + ": no connect lines: is this a server log?\n")
            << jobs;
        // The warning about the first log is printed although the second one fails. It may be the
        // very hint that the wrong files were given.
        r = run({"pairs", jobs, other, dir.file("missing.log")});
        EXPECT_EQ(r.status, 3) << jobs;
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + other +
                             ": no connect lines: is this a server log?\ntalvo-logutil-cli: " +
                             dir.file("missing.log") +
                             ": cannot read the log (No such file or directory)\n")
            << jobs;
    }
}

TEST_F(Merge, CountsInTheSingularForOne) {
    const std::string list = dir.write("iplist.txt", "ann, 2.2.2.2\r\nlonely\r\n");
    const Result r = run({"merge", "--drop-incomplete", "--list", list,
                          dir.write("b.log", connect("ann", "2.2.2.2"))});
    // "1 pair" and not "1 pairs". The note about what was left out changes its verb along with the
    // noun, so both texts are compared in full.
    EXPECT_EQ(r.out, list + ": 1 pair before, 1 after, 0 new\n");
    EXPECT_EQ(r.err, "talvo-logutil-cli: " + list +
                         ": 1 entry has no alias or no address and is left out of the list\n");
}

// linked

class Linked : public Program {
protected:
    // A chain over ports, a cafe's connection shared by three, a name with a comma and a byte of
    // the upper half, and entries that lack a text.
    std::string list =
        dir.write("iplist.txt",
                  "ann, 192.0.2.17:27901\r\nbob, 192.0.2.17\r\nbob, 198.51.100.4\r\ncy, "
                  "198.51.100.4:27910\r\n"
                  "eve, 10.0.0.1\r\nfay, 10.0.0.1:1\r\ngus, 10.0.0.1:2\r\ngus, 172.16.0.5\r\n"
                  "a\xE9, b, 172.16.0.5:9\r\n, 192.0.2.17\r\nlonely\r\nbob, 192.0.2.17\r\n");
    // A fourth alias on the host that ann and bob share, under another port. It becomes linked
    // only when the log is given as well.
    std::string log = dir.write("server.log", connect("dan", "192.0.2.17:5") + chatter);
};

struct LinkedCase : testing::NamedCase {
    // The words after the list. LOG stands for the path of the fixture's log and may stand more
    // than once.
    std::vector<std::string> options;
    std::string out;
};

class LinkedFinds : public Linked, public ::testing::WithParamInterface<LinkedCase> {};

TEST_P(LinkedFinds, ThePairsOfTheLinkedAliasesByHopAliasAndAddress) {
    std::vector<std::string> words = {"linked", "--list", list};
    for (const std::string& option : GetParam().options) {
        // The replacement happens here because a parameter is made before the fixture has its
        // folder.
        words.push_back(option == "LOG" ? log : option);
    }
    const Result r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Linked, LinkedFinds,
    ::testing::Values(
        LinkedCase{{"EveryHopOverPorts"},
                   {"--alias", "ann", "--format=tsv"},
                   "0\tann\t192.0.2.17:27901\n1\tbob\t192.0.2.17\n1\tbob\t198.51.100.4\n"
                   "2\tcy\t198.51.100.4:27910\n"},
        LinkedCase{{"HopsStopAfterTheirHop"},
                   {"-a", "ann", "--hops", "1", "-f", "tsv"},
                   "0\tann\t192.0.2.17:27901\n1\tbob\t192.0.2.17\n1\tbob\t198.51.100.4\n"},
        LinkedCase{{"AnAddressStartsAtEveryAliasOfItsHost"},
                   {"--ip", "192.0.2.17:80", "--hops=0", "--format=tsv"},
                   "0\tann\t192.0.2.17:27901\n0\tbob\t192.0.2.17\n0\tbob\t198.51.100.4\n"},
        LinkedCase{{"ASharedHostIsPassedOver"},
                   {"--alias", "gus", "--shared-limit", "2", "--format=tsv"},
                   "0\tgus\t10.0.0.1:2\n0\tgus\t172.16.0.5\n1\ta\xE9, b\t172.16.0.5:9\n"},
        LinkedCase{{"TheSharedHostAnAddressNamesIsNot"},
                   {"-i", "10.0.0.1", "--shared-limit=2", "--format=tsv"},
                   "0\teve\t10.0.0.1\n0\tfay\t10.0.0.1:1\n0\tgus\t10.0.0.1:2\n"
                   "0\tgus\t172.16.0.5\n1\ta\xE9, b\t172.16.0.5:9\n"},
        LinkedCase{{"TheLogsPairsWithTheLists"},
                   {"LOG", "--alias", "ann", "--format=tsv"},
                   "0\tann\t192.0.2.17:27901\n1\tbob\t192.0.2.17\n1\tbob\t198.51.100.4\n"
                   "1\tdan\t192.0.2.17:5\n2\tcy\t198.51.100.4:27910\n"},
        LinkedCase{{"TheLogsPairsReadOnSeveralThreadsAlike"},
                   {"--jobs=3", "LOG", "LOG", "--alias", "dan", "--hops", "1", "--format=tsv"},
                   "0\tdan\t192.0.2.17:5\n1\tann\t192.0.2.17:27901\n1\tbob\t192.0.2.17\n"
                   "1\tbob\t198.51.100.4\n"},
        LinkedCase{{"ListFormatIsAnIpList"},
                   {"--alias", "cy"},
                   "cy, 198.51.100.4:27910\nbob, 192.0.2.17\nbob, 198.51.100.4\n"
                   "ann, 192.0.2.17:27901\n"},
        LinkedCase{{"JsonGivesTheHopsAndNamesAsTheWindowShowsThem"},
                   {"--alias", "gus", "--hops", "1", "--format", "json"},
                   "[\n{\"hops\": 0, \"alias\": \"gus\", \"address\": \"10.0.0.1:2\"},\n"
                   "{\"hops\": 0, \"alias\": \"gus\", \"address\": \"172.16.0.5\"},\n"
                   "{\"hops\": 1, \"alias\": \"a\xC3\xA9, b\", \"address\": \"172.16.0.5:9\"},\n"
                   "{\"hops\": 1, \"alias\": \"eve\", \"address\": \"10.0.0.1\"},\n"
                   "{\"hops\": 1, \"alias\": \"fay\", \"address\": \"10.0.0.1:1\"}\n]\n"}),
    testing::casename);

// Ban lists: the hosts of what a command finds, and the game server's filter commands for them.
struct BanListCase : testing::NamedCase {
    std::vector<std::string> words;  // LIST and LOG stand for the files
    // The expected hosts or filter commands, in the order in which their pairs are found.
    std::string out;
    // The expected note on hosts that the game server's command cannot take. It is empty where
    // nothing was left out.
    std::string err;
};

class BanList : public ::testing::TestWithParam<BanListCase> {};

TEST_P(BanList, GivesEachHostOnceInTheOrderFound) {
    TempDir dir;
    // Ann has one host with and without a port, an IPv6 address bare and another in brackets with
    // a port. Bob shares her host, and cy shares bob's second one, so all three are linked from
    // ann.
    const std::string list =
        dir.write("iplist.txt",
                  "ann, 192.0.2.17:27901\r\nann, 192.0.2.17\r\nann, 2001:db8::1\r\n"
                  "ann, [2001:db8::2]:27910\r\nbob, 192.0.2.17:5\r\nbob, 198.51.100.4\r\n"
                  "cy, 10.1.2.3:game\r\ncy, 198.51.100.4:27910\r\n");
    const std::string log =
        dir.write("server.log", connect("zed", "203.0.113.9:27901") + connect("ann", "10.1.0.1") +
                                    connect("ann", "10.1.0.1:27910") + chatter +
                                    connect("ann", "2001:db8::1") + connect("NoAddress", ""));
    // Both placeholders may stand at any place among the words, so one test serves the three
    // commands.
    std::vector<std::string> words;
    for (const std::string& word : GetParam().words) {
        words.push_back(word == "LIST" ? list : word == "LOG" ? log : word);
    }
    const Result r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BanList,
    ::testing::Values(
        BanListCase{{"LinkedHostsFoldPortsAndKeepIPv6Whole"},
                    {"linked", "--list", "LIST", "--alias", "ann", "--format", "hosts"},
                    "192.0.2.17\n2001:db8::1\n2001:db8::2\n198.51.100.4\n10.1.2.3:game\n",
                    ""},
        BanListCase{{"LinkedAddipLeavesOutAndCountsWhatIsNoIPv4Host"},
                    {"linked", "--list", "LIST", "--alias", "ann", "--format=addip"},
                    "sv addip 192.0.2.17\nsv addip 198.51.100.4\n",
                    "talvo-logutil-cli: 3 hosts left out: not an IPv4 address\n"},
        BanListCase{
            {"LinkedWithTheLogsPairs"},
            {"linked", "--list", "LIST", "LOG", "--alias", "ann", "--hops=0", "-f", "addip"},
            "sv addip 10.1.0.1\nsv addip 192.0.2.17\n",
            "talvo-logutil-cli: 2 hosts left out: not an IPv4 address\n"},
        BanListCase{{"PairsHostsSkipAPairWithoutAnAddress"},
                    {"pairs", "--format=hosts", "LOG"},
                    "10.1.0.1\n2001:db8::1\n203.0.113.9\n",
                    ""},
        BanListCase{{"PairsAddipOfWhatTheFilterFinds"},
                    {"pairs", "--subnet", "10.1.0.0/16", "--format=addip", "LOG"},
                    "sv addip 10.1.0.1\n",
                    ""},
        BanListCase{{"SearchAddipOneForEveryPortOfAHost"},
                    {"search", "--list", "LIST", "--ip", "192.0.2.17", "--format=addip"},
                    "sv addip 192.0.2.17\n",
                    ""}),
    testing::casename);

// The same test as for the other commands, under a second prefix so that the names do not collide.
// In the case OfTheList both words become one path, so the list is also the log. Each of these
// must end at once, and not begin to follow a file.
INSTANTIATE_TEST_SUITE_P(
    Watch, UsageError,
    ::testing::Values(UsageCase{{"WithoutLog"}, {"watch", "-l", "LIST"}, "no LOG given"},
                      UsageCase{{"OfStandardInput"},
                                {"watch", "-l", "LIST", "-"},
                                "standard input cannot be followed; give the log file itself"},
                      UsageCase{{"OfTwoLogs"},
                                {"watch", "-l", "LIST", "a.log", "b.log"},
                                "unexpected argument 'b.log'"},
                      UsageCase{{"OfTheList"},
                                {"watch", "-l", "LIST", "LIST"},
                                "the IP list is the log, and a log is never written over"},
                      UsageCase{{"WithABanList"},
                                {"watch", "-l", "LIST", "-f", "addip", "x.log"},
                                "unknown format 'addip': list, tsv or json"},
                      UsageCase{{"WithAnEmptyAlias"},
                                {"watch", "-l", "LIST", "--alias=", "x.log"},
                                "the alias is empty (--alias NAME)"},
                      UsageCase{{"WithHopsThatAreNoNumber"},
                                {"watch", "-l", "LIST", "--hops", "x", "x.log"},
                                "--hops takes a number from 0 up, not 'x'"},
                      UsageCase{{"WithAnEmptyProgram"},
                                {"watch", "-l", "LIST", "--exec=", "x.log"},
                                "the program is empty (--exec PROGRAM)"},
                      UsageCase{{"WithAnEmptyServer"},
                                {"watch", "-l", "LIST", "--server=", "x.log"},
                                "the server's name is empty (--server NAME)"},
                      UsageCase{{"WithAHistoryButNoServer"},
                                {"watch", "-l", "LIST", "--history", "h.db", "x.log"},
                                "--history is for the sightings of --server NAME"},
                      UsageCase{{"WithAPasswordInTheHistory"},
                                {"watch", "-l", "LIST", "--server", "alpha", "--history",
                                 "postgresql://u:secret@db/h", "x.log"},
                                "--history: a URI that holds a password is refused, as every "
                                "user of the machine sees a command line: keep the password in "
                                "~/.pgpass, PGPASSFILE or a service file"}),
    testing::casename);

TEST_F(Program, OnlyTheCommandsThatFindPairsGiveBanLists) {
    const std::string log = dir.write("x.log", connect("ann", "10.1.0.1"));
    const Result r =
        run({"merge", "--dry-run", "--list", dir.file("iplist.txt"), "-f", "addip", log});
    // Merge takes fewer formats than the finding commands, so the same word is a usage error here.
    // The message lists the three it knows.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown format 'addip': list, tsv or json"), std::string::npos) << r.err;
}

// An alias must match in full and in case, so Ann is not ann. The line "lonely" exists but has no
// address, so it starts nothing. A port is taken off the host in the message, while :123456 is no
// port and stays. Once a log is read as well, the message no longer names the list.
TEST_F(Linked, AStartInNoCompletePairIsStatusOne) {
    const struct {
        std::vector<std::string> options;
        const char* out;
        std::string message;
    } cases[] = {
        {{"--alias", "Ann"}, "", list + ": no pair has the alias 'Ann'"},
        {{"--alias", "lonely"}, "", list + ": no pair has the alias 'lonely'"},
        {{"--ip", "203.0.113.1:27910", "--format", "json"},
         "[]\n",
         list + ": no pair has the host '203.0.113.1'"},
        {{"--ip", "192.0.2.17:123456", "--format", "tsv"},
         "",
         list + ": no pair has the host '192.0.2.17:123456'"},
        {{log, "--alias", "\x1b[2J"}, "", "no pair has the alias '\\x1B[2J'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"linked", "--list", list};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const Result r = run(words);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, c.out) << c.message;
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + c.message + "\n");
    }
}

TEST_F(Linked, AListOrALogThatCannotBeReadIsStatusThree) {
    const std::string missing = (dir.path() / "missing.txt").string();
    // The same path that does not exist is given once as the list and once as a log, where the
    // list itself is sound. Either one ends the run without output, since links from part of the
    // pairs would look complete.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"linked", "--list", missing, "--alias", "ann"},
          std::vector<std::string>{"linked", "--list", list, missing, "--alias", "ann"}}) {
        const Result r = run(words);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// "--hops -1" is taken as a value and refused as a number, unlike "--list --dry-run", which is
// told as a forgotten value. A list is not required here, so the first message offers the list,
// the logs or both.
INSTANTIATE_TEST_SUITE_P(
    Linked, UsageError,
    ::testing::Values(
        UsageCase{{"LinkedWithoutListOrLog"},
                  {"linked", "--alias", "Bob"},
                  "give the IP list (--list FILE), the LOGs, or both"},
        UsageCase{{"LinkedOfStandardInput"},
                  {"linked", "--list", "-", "--alias", "Bob"},
                  "the IP list must be a file, not standard input (--list -)"},
        UsageCase{{"LinkedWithoutStart"}, {"linked", "-l", "LIST"}, "give one of --alias and --ip"},
        UsageCase{{"LinkedWithTwoStarts"},
                  {"linked", "-l", "LIST", "--alias", "Bob", "--ip", "10.1.2.3"},
                  "give one of --alias and --ip"},
        UsageCase{{"LinkedFromAnEmptyAlias"},
                  {"linked", "-l", "LIST", "--alias="},
                  "the alias is empty (--alias NAME)"},
        UsageCase{{"LinkedFromAnEmptyAddress"},
                  {"linked", "-l", "LIST", "--ip", ""},
                  "the address is empty (--ip ADDRESS)"},
        UsageCase{{"LinkedWithNegativeHops"},
                  {"linked", "-l", "LIST", "-a", "Bob", "--hops", "-1"},
                  "--hops takes a number from 0 up, not '-1'"},
        UsageCase{{"LinkedWithHopsNotANumber"},
                  {"linked", "-l", "LIST", "-a", "Bob", "--hops=two"},
                  "--hops takes a number from 0 up, not 'two'"},
        UsageCase{{"LinkedWithASharedLimitNotAWholeNumber"},
                  {"linked", "-l", "LIST", "-a", "Bob", "--shared-limit", "1.5"},
                  "--shared-limit takes a number from 0 up, not '1.5'"},
        UsageCase{{"LinkedOnNoThreads"},
                  {"linked", "-l", "LIST", "-a", "Bob", "--jobs", "0"},
                  "--jobs takes a number of threads from 1 to 256, not '0'"},
        UsageCase{{"LinkedWithAnUnknownFormat"},
                  {"linked", "-l", "LIST", "-a", "Bob", "-f", "csv"},
                  "unknown format 'csv': list, tsv, json, hosts or addip"}),
    testing::casename);

TEST(Help, OfLinkedShowsItsOptionsAndTheProgramsNamesIt) {
    const Result r = run({"linked", "--help"});
    EXPECT_EQ(r.status, 0);
    // The beginning of the usage line is fixed because it shows that both the list and the logs
    // may be left out.
    EXPECT_TRUE(r.out.starts_with("Usage: talvo-logutil-cli linked [--list FILE] [LOG...]"))
        << r.out;
    for (const char* option :
         {"--list", "--alias", "--ip", "--hops", "--shared-limit", "--format", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run({"help", "linked"}).out, r.out);
    EXPECT_NE(run({"--help"}).out.find("  linked [--list FILE]"), std::string::npos);
}

// A list line edited by hand without a blank after its comma reads as the window reads it (the
// address without its first byte), and each command that reads the list says which line it is.
TEST_F(Program, AListLineWithoutABlankAfterItsCommaIsToldWithItsNumber) {
    const std::string bytes =
        "ann, 1.1.1.1\r\n\r\nNoBlank,10.6.6.6\r\nb,c, 2.2.2.2\r\nx,9.9.9.9\r\n";
    const std::string told =
        ": line 3 has no blank after its comma (\"NoBlank,10.6.6.6\") and is read "
        "as the address \"0.6.6.6\", and so is 1 other line\n";
    const std::string log = dir.write("a.log", connect("ann", "1.1.1.1"));
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    const std::string list = dir.file("iplist.txt");
    for (const Case& c : std::vector<Case>{
             {{"search", "--list", list, "--alias", "NoBlank"}, "NoBlank, 0.6.6.6\n"},
             {{"search", "--list", list, "--subnet", "0.6.6.0/24"}, "NoBlank, 0.6.6.6\n"},
             {{"linked", "--list", list, "--ip", "0.6.6.6"}, "NoBlank, 0.6.6.6\n"},
             {{"merge", "--quiet", "--list", list, log}, ""},
             {{"merge", "--list", list, "--dry-run", log}, ""}}) {
        // The list is written anew for every command, so each starts from the hand-edited bytes
        // whatever the one before did to the file.
        dir.write("iplist.txt", bytes);
        const Result r = run(c.words);
        EXPECT_EQ(r.out, c.out) << c.words[0];
        EXPECT_EQ(r.err, "talvo-logutil-cli: " + list + told) << c.words[0];
    }
    // The merge writes the list back as it read it, and the list so written says nothing more.
    dir.write("iplist.txt", bytes);
    run({"merge", "--list", list, dir.write("b.log", connect("new", "5.5.5.5"))});
    EXPECT_EQ(TempDir::read(list),
              "NoBlank, 0.6.6.6\r\nann, 1.1.1.1\r\nb,c, 2.2.2.2\r\nnew, 5.5.5.5\r\nx, .9.9.9\r\n");
    EXPECT_EQ(run({"search", "--list", list, "--alias", "x"}).err, "");
    // A search reads only the lines that hold its text, and tells of none when those are sound.
    dir.write("iplist.txt", bytes);
    EXPECT_EQ(run({"search", "--list", list, "--alias", "ann"}).err, "");
}

// -q asks only whether anything is found: no pairs and no note, the status alone.
TEST_F(Program, QuietFindingCommandsTellByTheirStatusAlone) {
    const std::string list = dir.write("iplist.txt", "ann, 1.1.1.1\r\nbob, 1.1.1.1\r\n");
    const std::string log = dir.write("a.log", connect("ann", "1.1.1.1"));
    const std::string empty = dir.write("empty.log", chatter);
    struct Case {
        // The words contain the list's path, so the cases are built inside the test, once the
        // files exist.
        std::vector<std::string> words;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {{"pairs", "-q", log}, 0},
             {{"pairs", "--quiet", "--alias", "zed", log}, 1},
             {{"search", "-q", "--list", list, "--alias", "bob"}, 0},
             {{"search", "--quiet", "--list", list, "--ip", "9.9"}, 1},
             {{"linked", "-q", "--list", list, "--alias", "ann"}, 0},
             {{"linked", "-q", "--list", list, "--alias", "zed", "--format", "json"}, 1}}) {
        const Result r = run(c.words);
        EXPECT_EQ(r.status, c.status) << c.words[0] << " " << c.words[1];
        // This holds for the json case too: without -q a search that finds nothing prints an empty
        // array there.
        EXPECT_EQ(r.out, "") << c.words[0];
        EXPECT_EQ(r.err, "") << c.words[0];
    }
    // Failures are still told.
    const Result missing = run({"search", "-q", "--list", dir.file("missing.txt"), "--ip", "1.1"});
    // A script that looks at the status alone can thus tell "not found", which is 1, from "could
    // not look", which is 3.
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("cannot read the IP list"), std::string::npos) << missing.err;
}

// Without a list, linked links the pairs of the logs alone.
TEST_F(Program, LinkedWithoutAListLinksThePairsOfTheLogs) {
    // Ann and bob are linked by their host although only one of them has a port. Cy's host belongs
    // to nobody else, so he must not appear at any hop.
    const std::string log =
        dir.write("a.log", connect("ann", "192.0.2.17:27901") + connect("bob", "192.0.2.17") +
                               connect("bob", "198.51.100.4") + connect("cy", "203.0.113.9"));
    const Result r = run({"linked", log, "--alias", "ann", "--format", "tsv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\tann\t192.0.2.17:27901\n1\tbob\t192.0.2.17\n1\tbob\t198.51.100.4\n");
    const Result none = run({"linked", log, "--alias", "zed"});
    EXPECT_EQ(none.status, 1);
    // With no list given there is no file to name, so the message goes straight from the program's
    // name to the alias.
    EXPECT_EQ(none.err, "talvo-logutil-cli: no pair has the alias 'zed'\n");
}

}  // namespace
}  // namespace logutil
