/*
 * Stores a 32-byte key as base64 text in the desktop's Secret Service through libsecret, and finds
 * it again. Both operations open a Session of their own and give up at once when it holds no
 * service. keep() files the item under the schema and one attribute, find() searches by the same
 * two and passes the text through decode(). libsecret's errors are cleared, not reported: the
 * caller sees only an empty result or false.
 */
#include "config/secret_service_key.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace orvanta::config {
namespace {

const SecretSchema* schema()
{
    // Static, so the returned pointer stays valid. The schema name takes part in the match: after
    // a change to it or to the attribute, keys stored earlier are no longer found.
    static const SecretSchema s = {
        "orvanta.PasswordKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Accepts only text that decodes to exactly 32 bytes. Longer text does not fit the buffer and
// fails; shorter text is caught by the length check, or the key would end in zeros.
std::optional<PasswordKey> decode(const char* text)
{
    PasswordKey key{};
    size_t length = 0;
    if (!text
        || sodium_base642bin(key.data(), key.size(), text, std::strlen(text), nullptr, &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL)
               != 0
        || length != key.size())
        return std::nullopt;
    return key;
}

// Owns the service reference for one call, so each early return releases it. A null service means
// there is no bus address or the connection failed.
struct Session {
    SecretService* service = nullptr;
    Session()
    {
        // Without a session bus GLib would try to start one.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            return;
        GError* error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        g_clear_error(&error);
    }
    ~Session()
    {
        if (service)
            g_object_unref(service);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

class SecretServiceKeySource : public KeySource {
public:
    std::optional<PasswordKey> find() override
    {
        Session session;
        if (!session.service)
            return std::nullopt;
        std::optional<PasswordKey> key;
        GError* error = nullptr;
        // The table gets no free functions because its key and value are string literals.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("purpose"), const_cast<char*>("settings-passwords"));
        // Unlocked items only: no unlock prompt.
        GList* items = secret_service_search_sync(session.service, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                                  nullptr, &error);
        g_clear_error(&error);
        for (GList* i = items; i && !key; i = i->next) {
            if (SecretValue* value = secret_item_get_secret(SECRET_ITEM(i->data))) {
                key = decode(secret_value_get_text(value));
                secret_value_unref(value);
            }
        }
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attributes);
        return key;
    }

    bool keep(const PasswordKey& key) override
    {
        Session session;
        if (!session.service)
            return false;
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(session.service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        // Also resets the pointer to null, which the store call below needs.
        g_clear_error(&error);
        bool kept = false;
        // The collection is fetched just for this check; the store call names the default
        // collection by its alias.
        if (collection && !secret_collection_get_locked(collection)) {
            // 32 bytes make 44 base64 characters, plus the ending NUL: 45.
            char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
            sodium_bin2base64(text, sizeof text, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
            kept = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Orvanta settings password key",
                                              text, nullptr, &error, "purpose", "settings-passwords", nullptr);
            sodium_memzero(text, sizeof text);
            g_clear_error(&error);
        }
        if (collection)
            g_object_unref(collection);
        return kept;
    }
};

}  // namespace

std::shared_ptr<KeySource> secretServiceKeySource()
{
    return std::make_shared<SecretServiceKeySource>();
}

}  // namespace orvanta::config
