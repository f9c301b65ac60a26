#include "platform/user_seal.h"

#include <windows.h>

#include <dpapi.h>

#include <stdexcept>
#include <system_error>

namespace orvanta::platform {
namespace {

// Ties the blob to the link: another program's DPAPI blob of the same user does not open here.
DATA_BLOB entropy()
{
    static char text[] = "orvanta password key";
    return DATA_BLOB{DWORD(sizeof text - 1), reinterpret_cast<BYTE*>(text)};
}

DATA_BLOB blobOf(const std::string& s)
{
    return DATA_BLOB{DWORD(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
}

std::string taken(DATA_BLOB& out)
{
    std::string s(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return s;
}

}  // namespace

std::string sealForUser(const std::string& secret)
{
    DATA_BLOB in = blobOf(secret);
    DATA_BLOB extra = entropy();
    DATA_BLOB out{};
    // Never a prompt: the link runs unattended.
    if (!CryptProtectData(&in, L"Orvanta", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("DPAPI: " + std::system_category().message(int(GetLastError())));
    return taken(out);
}

std::optional<std::string> openSealed(const std::string& sealed)
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB extra = entropy();
    DATA_BLOB out{};
    if (sealed.empty()
        || !CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return taken(out);
}

}  // namespace orvanta::platform
