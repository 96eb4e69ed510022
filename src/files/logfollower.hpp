#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace logutil {

// Follows a log as a server writes it, through the name: the lines written since the last look,
// whole lines only (a half-written line waits for its line end), across what log rotation does to
// the name. A file put in the log's place (a rotation by rename, a log deleted and made again) is
// read from its start once the old one has been read to its end; a log cut short in place
// (copytruncate) is read again from its start, the NUL bytes that a writer still at its old
// offset leaves before its next line passed over. Lines end at CR LF, a lone CR or a lone LF.
// Memory stays that of one line: a line whose byte at the key offset is not the key is passed
// over as it streams past, and so is one longer than longestline.
class LogFollower {
public:
    static constexpr std::size_t longestline = std::size_t{1} << 20;

    // What happened to the log since the last look, for the one who follows it to be told.
    struct Notice {
        enum class Kind {
            cannotread,  // it cannot be opened or read; reason says why; it is tried again
            gone,        // its name names no file; the file it named is read on meanwhile
            opened,      // it can be read again, after a notice of cannotread
            replaced,    // another file took its name, and is read from its start
            truncated,   // it was cut short, and is read again from its start
            toolong,     // a line longer than longestline was passed over
        };
        Kind kind;
        std::string reason;
    };

    // Who is given the bytes read of the log's files as they are, besides the lines: began when
    // a file is first read (or read again from its start once cut short), with a descriptor that
    // reads it and the offset its bytes are read from, then those bytes in order.
    class Tap {
    public:
        virtual ~Tap() = default;
        virtual void began(int descriptor, std::uint64_t from) = 0;
        virtual void bytes(std::string_view bytes) = 0;
    };
    void settap(Tap* tap) { tap_ = tap; }

    // Follows the log at path from its end (the line being written there when it is first
    // opened passed over), or from its start. Nothing is opened until the first look.
    LogFollower(std::string path, bool fromstart, std::size_t keyat, char key);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // A descriptor that becomes readable when the log's folder changes (inotify), for the caller
    // to wait on beside its own; -1 where the system tells of no change, and the caller looks once
    // a second.
    int changes() const { return notify_; }

    // Reads what was written since the last look and gives each new whole line, without its line
    // end, to online, in order. What happened to the file on the way is in the notices.
    std::vector<Notice> look(const std::function<void(std::string_view line)>& online);

private:
    void watchfolder();
    void drainchanges();
    // Reads the open file from offset_ to its end; false when a read fails.
    bool readon(const std::function<void(std::string_view)>& online, std::vector<Notice>& notices);
    void take(std::string_view bytes, const std::function<void(std::string_view)>& online,
              std::vector<Notice>& notices);
    // Forgets the line being read, as at the start of the file.
    void restartline();
    void closefile();
    void cannotread(const std::string& reason, std::vector<Notice>& notices);

    std::string path_;
    std::string folder_;
    std::string name_;
    bool fromstart_;
    std::size_t keyat_;
    char key_;

    int notify_ = -1;
    int folderwatch_ = -1;
    int fd_ = -1;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::uint64_t offset_ = 0;
    bool firstopen_ = true;
    bool unreadable_ = false;  // cannotread told, opened not yet
    bool gone_ = false;        // gone told, replaced not yet

    std::string line_;       // the line being read, as far as it is written
    bool skipping_ = false;  // the rest of the line up to its line end is passed over
    bool aftercr_ = false;   // an LF first is the end of a CR LF already taken
    bool toolong_ = false;   // the line being passed over is passed over for its length
    std::vector<char> buffer_;
    Tap* tap_ = nullptr;
};

}  // namespace logutil
