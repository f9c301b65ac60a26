#include "app/version/version_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>

namespace orvanta::app {
namespace {

// Little-endian reads that say "no" instead of reading past the end.
struct Bytes {
    std::span<const std::uint8_t> b;
    // Subtracts instead of adding at and n, because offsets taken from a file could make the sum
    // wrap around.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
    // Starts at the highest byte: 34 12 gives 0x1234. The result holds at most 8 bytes.
    std::optional<std::uint64_t> get(std::uint64_t at, int n) const
    {
        if (!has(at, std::uint64_t(n)))
            return std::nullopt;
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | b[at + std::uint64_t(i)];
        return v;
    }
};

std::vector<std::uint8_t> fromPe(const Bytes& f)
{
    const auto peAt = f.get(0x3C, 4);
    // The 24 bytes are the 4 of the signature and the 20 of the COFF header behind it.
    if (!peAt || !f.has(*peAt, 24) || std::memcmp(f.b.data() + *peAt, "PE\0\0", 4) != 0)
        return {};
    const std::uint64_t coff = *peAt + 4;
    const auto sections = f.get(coff + 2, 2);
    const auto optionalSize = f.get(coff + 16, 2);
    const std::uint64_t opt = coff + 20;
    const auto magic = f.get(opt, 2);
    if (!sections || !optionalSize || !magic)
        return {};
    // 0x20B marks the 64-bit format, whose wider fields push the data directories back by 16
    // bytes; their count stands just before them.
    const std::uint64_t dirs = opt + (*magic == 0x20B ? 112 : 96);
    const std::uint64_t countAt = opt + (*magic == 0x20B ? 108 : 92);
    const auto dirCount = f.get(countAt, 4);
    // The resource directory has index 2, so at least three must be present.
    if (!dirCount || *dirCount < 3)
        return {};
    const auto resourceRva = f.get(dirs + 2 * 8, 4);
    if (!resourceRva || *resourceRva == 0)
        return {};

    // RVA -> file offset through the section table.
    const std::uint64_t table = opt + *optionalSize;
    // For example, with a section at address 0x5000 stored at 0x3000, address 0x5010 becomes
    // offset 0x3010. The offset is not checked against the file here; the reads that use it do
    // that.
    const auto toOffset = [&](std::uint64_t rva) -> std::optional<std::uint64_t> {
        for (std::uint64_t i = 0; i < *sections; ++i) {
            const std::uint64_t s = table + i * 40;
            const auto vsize = f.get(s + 8, 4), vaddr = f.get(s + 12, 4), rawSize = f.get(s + 16, 4),
                       raw = f.get(s + 20, 4);
            if (!vsize || !vaddr || !rawSize || !raw)
                return std::nullopt;
            // The two sizes may differ through padding or zero-filled space, so the larger one
            // sets the range.
            const std::uint64_t span = std::max(*vsize, *rawSize);
            if (rva >= *vaddr && rva < *vaddr + span)
                return *raw + (rva - *vaddr);
        }
        return std::nullopt;
    };
    const auto base = toOffset(*resourceRva);
    if (!base)
        return {};

    // Three levels: type (RT_VERSION = 16), then the first name, then the first language.
    std::uint64_t dir = *base;
    for (int level = 0; level < 3; ++level) {
        const auto named = f.get(dir + 12, 2), ids = f.get(dir + 14, 2);
        if (!named || !ids)
            return {};
        std::optional<std::uint64_t> next;
        // Named entries come before numbered ones, and both take 8 bytes after a 16-byte header.
        for (std::uint64_t i = 0; i < *named + *ids; ++i) {
            const auto id = f.get(dir + 16 + i * 8, 4), target = f.get(dir + 16 + i * 8 + 4, 4);
            if (!id || !target)
                return {};
            if (level == 0 && (*id != 16))
                continue;
            next = *target;
            break;
        }
        if (!next)
            return {};
        // The top bit marks a subdirectory. The first two levels must lead to one and the third to
        // a data entry; anything else is refused.
        const bool isDirectory = (*next & 0x80000000u) != 0;
        if (isDirectory != (level < 2))
            return {};
        // Offsets within the tree count from its root, not from the current directory.
        dir = *base + (*next & 0x7FFFFFFFu);
        if (dir <= *base && level < 2 && (*next & 0x7FFFFFFFu) == 0)
            return {};  // a directory pointing at itself
    }
    // The data entry gives an address in the loaded image, unlike the tree's own offsets, so it
    // goes through toOffset() again.
    const auto dataRva = f.get(dir, 4), size = f.get(dir + 4, 4);
    if (!dataRva || !size)
        return {};
    const auto at = toOffset(*dataRva);
    if (!at || !f.has(*at, *size))
        return {};
    return {f.b.begin() + std::ptrdiff_t(*at), f.b.begin() + std::ptrdiff_t(*at + *size)};
}

std::vector<std::uint8_t> fromElf(const Bytes& f)
{
    const auto cls = f.get(4, 1), data = f.get(5, 1);
    if (!cls || !data || *data != 1 || (*cls != 1 && *cls != 2))
        return {};
    const bool is64 = *cls == 2;
    const auto shoff = f.get(is64 ? 0x28 : 0x20, is64 ? 8 : 4);
    const auto shentsize = f.get(is64 ? 0x3A : 0x2E, 2), shnum = f.get(is64 ? 0x3C : 0x30, 2),
               shstrndx = f.get(is64 ? 0x3E : 0x32, 2);
    if (!shoff || !shentsize || !shnum || !shstrndx || *shstrndx >= *shnum || *shentsize < (is64 ? 64u : 40u))
        return {};
    const auto section = [&](std::uint64_t i, std::uint64_t& nameAt, std::uint64_t& offset, std::uint64_t& size) {
        const std::uint64_t h = *shoff + i * *shentsize;
        const auto name = f.get(h, 4);
        const auto off = f.get(h + (is64 ? 0x18 : 0x10), is64 ? 8 : 4);
        const auto sz = f.get(h + (is64 ? 0x20 : 0x14), is64 ? 8 : 4);
        if (!name || !off || !sz)
            return false;
        nameAt = *name;
        offset = *off;
        size = *sz;
        return true;
    };
    std::uint64_t n, strOff, strSize;
    if (!section(*shstrndx, n, strOff, strSize) || !f.has(strOff, strSize))
        return {};
    const std::string_view wanted = kVersionSectionName;
    for (std::uint64_t i = 0; i < *shnum; ++i) {
        std::uint64_t nameAt, offset, size;
        if (!section(i, nameAt, offset, size))
            return {};
        if (nameAt >= strSize || strSize - nameAt < wanted.size() + 1)
            continue;
        const char* name = reinterpret_cast<const char*>(f.b.data() + strOff + nameAt);
        if (std::memcmp(name, wanted.data(), wanted.size()) != 0 || name[wanted.size()] != '\0')
            continue;
        if (!f.has(offset, size))
            return {};
        return {f.b.begin() + std::ptrdiff_t(offset), f.b.begin() + std::ptrdiff_t(offset + size)};
    }
    return {};
}

#if !defined(_WIN32)
// The file mapped rather than read: only the pages the search touches (the
// headers and the resource) come into memory, not a whole executable.
class MappedFile {
public:
    explicit MappedFile(const std::string& fileName)
    {
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(p);
                size_ = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

#endif

}  // namespace

std::vector<std::uint8_t> findVersionResource(std::span<const std::uint8_t> file)
{
    const Bytes f{file};
    if (f.has(0, 2) && file[0] == 'M' && file[1] == 'Z')
        return fromPe(f);
    if (f.has(0, 4)
        && std::memcmp(file.data(),
                       "\x7F"
                       "ELF",
                       4)
               == 0)
        return fromElf(f);
    return {};
}

#if defined(_WIN32)
namespace {
std::wstring wide(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring w(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}
}  // namespace

// Windows' own version functions: the resource as the system loads it.
std::uint32_t GetFileVersionInfoSizeW(const std::string& fileName)
{
    const std::wstring name = wide(fileName);
    if (name.empty())
        return 0;
    DWORD ignored = 0;
    return ::GetFileVersionInfoSizeW(name.c_str(), &ignored);
}

bool GetFileVersionInfoW(const std::string& fileName, std::uint32_t size, std::vector<std::uint8_t>& buffer)
{
    const std::wstring name = wide(fileName);
    std::vector<std::uint8_t> data(size);
    if (name.empty() || size == 0 || !::GetFileVersionInfoW(name.c_str(), 0, size, data.data()))
        return false;
    buffer = std::move(data);
    return true;
}
#else
std::uint32_t GetFileVersionInfoSizeW(const std::string& fileName)
{
    const MappedFile file(fileName);
    const std::vector<std::uint8_t> resource = findVersionResource(file.bytes());
    return std::uint32_t(std::min<size_t>(resource.size(), 0xFFFFFFFFu));
}

bool GetFileVersionInfoW(const std::string& fileName, std::uint32_t size, std::vector<std::uint8_t>& buffer)
{
    const MappedFile file(fileName);
    std::vector<std::uint8_t> resource = findVersionResource(file.bytes());
    if (resource.empty())
        return false;
    resource.resize(size);
    buffer = std::move(resource);
    return true;
}

#endif

}  // namespace orvanta::app
