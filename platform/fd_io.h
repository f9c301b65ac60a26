#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvanta::platform {

// The few calls on open files the link makes, the same on both systems
// (Windows: the C runtime's descriptors, opened by wide name, binary, not
// inherited). Each returns what the POSIX call would and leaves errno set.
enum class OpenFor {
    Reading,    // an existing file
    Writing,    // an existing file, written from the start
    Appending,  // made when missing (with `mode`), every write at its end
};
int openFile(const std::filesystem::path& file, OpenFor what, int mode = 0600);
// Reads and writes at the descriptor's position, going on after EINTR.
std::int64_t readFile(int fd, void* buffer, std::size_t size);
std::int64_t writeFile(int fd, const void* buffer, std::size_t size);
int closeFile(int fd);
// Cuts the file at `size`: 0, or -1 with errno.
int truncateFile(int fd, std::int64_t size);
// The file's size, or nothing.
std::optional<std::int64_t> fileSize(int fd);

// Which file is meant: the same number for the same file (device and file
// index), whichever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> identityOf(int fd);
// The file the name itself holds (a symbolic link is not followed).
std::optional<FileIdentity> identityAt(const std::filesystem::path& file);

// This process's id, and whether a process of that id has ended (false when
// it runs or cannot be told).
long processId();
bool processGone(long pid);

}  // namespace orvanta::platform
