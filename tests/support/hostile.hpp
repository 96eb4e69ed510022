#pragma once

#include <filesystem>
#include <string>

#if defined(__unix__)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace logutil::testing {

// Files that are not regular files, made in a test's own folder.
enum class Hostile { fifo, linkloop, socket, device, linktofifo };

inline const char* hostilename(Hostile kind) {
    switch (kind) {
        case Hostile::fifo:
            return "Fifo";
        case Hostile::linkloop:
            return "LinkLoop";
        case Hostile::socket:
            return "Socket";
        case Hostile::device:
            return "Device";
        case Hostile::linktofifo:
            return "LinkToFifo";
    }
    return "";
}

#if defined(__unix__)
// Makes one under name in folder and gives its path, or an empty text where this system or user
// cannot make it (a device node needs root). A socket stays bound until the process ends.
inline std::string makehostile(const std::filesystem::path& folder, const std::string& name,
                               Hostile kind) {
    const std::string path = (folder / name).string();
    switch (kind) {
        case Hostile::fifo:
            return ::mkfifo(path.c_str(), 0666) == 0 ? path : "";
        case Hostile::linkloop: {
            const std::string other = path + ".loop";
            return ::symlink(other.c_str(), path.c_str()) == 0 &&
                           ::symlink(path.c_str(), other.c_str()) == 0
                       ? path
                       : "";
        }
        case Hostile::socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof address.sun_path) {
                return "";
            }
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address) == 0
                       ? path
                       : "";
        }
        case Hostile::device:  // the null device's numbers, harmless if written
            return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? path : "";
        case Hostile::linktofifo: {
            const std::string fifo = path + ".fifo";
            return ::mkfifo(fifo.c_str(), 0666) == 0 && ::symlink(fifo.c_str(), path.c_str()) == 0
                       ? path
                       : "";
        }
    }
    return "";
}

// What a path names, not following a last link: to see that a file was left what it was.
inline std::filesystem::file_type kindat(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type();
}
#endif

inline constexpr Hostile hostilekinds[] = {Hostile::fifo, Hostile::linkloop, Hostile::socket,
                                           Hostile::device, Hostile::linktofifo};

}  // namespace logutil::testing
