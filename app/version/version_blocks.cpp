/*
 * Reads and writes version resources held in memory. For reading, queryVersionValue() walks down
 * the tree one path part at a time, with readBlock() checking every block against its parent's
 * end, and hands back a view that versionString() or fixedFileInfo() turns into usable values. For
 * writing, buildVersionResource() drives a Writer that opens blocks with an empty length and fills
 * it in on closing. Both sides count offsets and alignment from the start of the resource, so they
 * must keep the same padding rules.
 */
#include "app/version/version_blocks.h"

#include <cstring>
#include <string_view>

#include "config/utf16_text.h"

namespace orvanta::app {
namespace {

// Low byte first. The span is not checked here: the caller must know that at + 1 lies inside it.
std::uint16_t word(std::span<const std::uint8_t> b, size_t at)
{
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

// The bytes BD 04 EF FE give 0xFEEF04BD. The widening comes before the shift, so the high half
// does not run into a sign bit.
std::uint32_t dword(std::span<const std::uint8_t> b, size_t at)
{
    return std::uint32_t(word(b, at)) | (std::uint32_t(word(b, at + 2)) << 16);
}

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays.
size_t align4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// All positions count from the start of the resource, not of the block. childrenAt may lie past
// end when the block has no children.
struct Block {
    std::u16string key;
    size_t valueAt = 0, valueSize = 0;
    size_t childrenAt = 0, end = 0;
};

// The block starting at `at` within [at, limit); empty when malformed.
std::optional<Block> readBlock(std::span<const std::uint8_t> r, size_t at, size_t limit)
{
    if (at + 6 > limit)
        return std::nullopt;
    const size_t length = word(r, at);
    const size_t valueLength = word(r, at + 2);
    const std::uint16_t type = word(r, at + 4);
    // A length of at least 6 also makes sure that a walk over siblings moves forward.
    if (length < 6 || at + length > limit)
        return std::nullopt;
    Block b;
    b.end = at + length;
    size_t p = at + 6;
    while (true) {
        // The key must find its terminator inside the block, or the block is malformed.
        if (p + 2 > b.end)
            return std::nullopt;
        const char16_t c = char16_t(word(r, p));
        p += 2;
        if (c == 0)
            break;
        b.key += c;
    }
    // For the root, a 6-byte header and the 15 characters of VS_VERSION_INFO with their terminator
    // end at 38, so the value starts at 40; with 52 bytes of value the children start at 92.
    p = align4(p);
    b.valueAt = p;
    b.valueSize = type == 1 ? valueLength * 2 : valueLength;  // text values count 16-bit characters
    // A value claiming more than the block holds is cut at the block's end instead of rejecting
    // the block.
    if (b.valueAt + b.valueSize > b.end)
        b.valueSize = b.valueAt <= b.end ? b.end - b.valueAt : 0;
    b.childrenAt = align4(b.valueAt + b.valueSize);
    return b;
}

// Folds only a to z, so 041304e4 matches 041304E4.
bool sameKey(const std::u16string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        // Through unsigned char, as a byte from 0x80 up could otherwise turn negative and be
        // widened wrongly.
        if (x != char16_t(static_cast<unsigned char>(y)))
            return false;
    }
    return true;
}

}  // namespace

// The view points into the resource, which must outlive it. The path "\" has no parts, so the root
// itself answers; repeated backslashes count as one.
std::optional<std::span<const std::uint8_t>> queryVersionValue(std::span<const std::uint8_t> resource,
                                                               const std::string& path)
{
    auto block = readBlock(resource, 0, resource.size());
    if (!block)
        return std::nullopt;
    size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '\\') {
            ++start;
            continue;
        }
        size_t stop = path.find('\\', start);
        if (stop == std::string::npos)
            stop = path.size();
        const std::string key = path.substr(start, stop - start);
        start = stop;
        std::optional<Block> found;
        for (size_t at = block->childrenAt; at + 6 <= block->end;) {
            const auto child = readBlock(resource, at, block->end);
            // A malformed child ends the search at this level, since the next one's position
            // depends on its length.
            if (!child)
                break;
            // Among equal keys the first one wins.
            if (sameKey(child->key, key)) {
                found = child;
                break;
            }
            at = align4(child->end);
        }
        if (!found)
            return std::nullopt;
        block = found;
    }
    if (block->valueSize == 0)
        return std::nullopt;
    return resource.subspan(block->valueAt, block->valueSize);
}

std::string versionString(std::span<const std::uint8_t> value)
{
    return config::utf16leToUtf8(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()),
                                 /*stopAtNul=*/true);
}

// Needs 13 fields of 4 bytes, 52 in all, and the signature; extra bytes are ignored.
std::optional<FixedFileInfo> fixedFileInfo(std::span<const std::uint8_t> value)
{
    if (value.size() < 52 || dword(value, 0) != 0xFEEF04BD)
        return std::nullopt;
    FixedFileInfo f;
    // The order is that of the stored fields: index 2, fileVersionMS, is read from bytes 8 to 11.
    std::uint32_t* fields[] = {&f.signature,        &f.structVersion,    &f.fileVersionMS, &f.fileVersionLS,
                               &f.productVersionMS, &f.productVersionLS, &f.fileFlagsMask, &f.fileFlags,
                               &f.fileOS,           &f.fileType,         &f.fileSubtype,   &f.fileDateMS,
                               &f.fileDateLS};
    for (size_t i = 0; i < 13; ++i)
        *fields[i] = dword(value, i * 4);
    return f;
}

namespace {

class Writer {
public:
    std::vector<std::uint8_t> out;

    void put16(std::uint16_t v)
    {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    }
    void put32(std::uint32_t v)
    {
        put16(std::uint16_t(v));
        put16(std::uint16_t(v >> 16));
    }
    void pad()
    {
        while (out.size() % 4)
            out.push_back(0);
    }
    // A two-byte sequence such as C3 A9 becomes the single unit 00E9. A terminator follows, also
    // after an empty text.
    void utf16(const std::string& utf8)
    {
        // The keys and values we write are ASCII or Latin text in UTF-8.
        for (size_t i = 0; i < utf8.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            std::uint32_t cp = c;
            if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size())
                cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
            else if (c >= 0xE0 && i + 2 < utf8.size()) {
                cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6)
                   | (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
                i += 2;
            }
            put16(std::uint16_t(cp));
        }
        put16(0);
    }
    // Opens a block; returns where its length goes.
    size_t open(const std::string& key, std::uint16_t valueLength, std::uint16_t type)
    {
        // Padding comes before the block's start and so is not in the preceding sibling's length;
        // the reader skips it with align4().
        pad();
        const size_t at = out.size();
        put16(0);
        put16(valueLength);
        put16(type);
        utf16(key);
        pad();
        return at;
    }
    // The length runs to the end of what has been written so far, so children must be closed
    // before their parent.
    void close(size_t at)
    {
        const size_t length = out.size() - at;
        out[at] = std::uint8_t(length);
        out[at + 1] = std::uint8_t(length >> 8);
    }
};

}  // namespace

std::vector<std::uint8_t> buildVersionResource(const VersionResourceSpec& spec)
{
    Writer w;
    const size_t root = w.open("VS_VERSION_INFO", spec.fixed ? 52 : 0, 0);
    if (spec.fixed) {
        const FixedFileInfo& f = *spec.fixed;
        for (std::uint32_t v :
             {f.signature, f.structVersion, f.fileVersionMS, f.fileVersionLS, f.productVersionMS, f.productVersionLS,
              f.fileFlagsMask, f.fileFlags, f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS, f.fileDateLS})
            w.put32(v);
    }
    if (!spec.stringTableKey.empty()) {
        const size_t info = w.open("StringFileInfo", 0, 1);
        const size_t table = w.open(spec.stringTableKey, 0, 1);
        for (const auto& [name, value] : spec.strings) {
            // Text values state their length in characters with the terminator: "1.2" takes 8
            // bytes and is given as 4.
            Writer measure;
            measure.utf16(value);
            const size_t at = w.open(name, std::uint16_t(measure.out.size() / 2), 1);
            w.utf16(value);
            w.close(at);
        }
        w.close(table);
        w.close(info);
    }
    if (!spec.translations.empty()) {
        const size_t info = w.open("VarFileInfo", 0, 1);
        // Binary, so its length is in bytes: 4 for each pair of language and code page.
        const size_t var = w.open("Translation", std::uint16_t(spec.translations.size() * 4), 0);
        for (const auto& [language, codePage] : spec.translations) {
            w.put16(language);
            w.put16(codePage);
        }
        w.close(var);
        w.close(info);
    }
    w.close(root);
    return w.out;
}

}  // namespace orvanta::app
