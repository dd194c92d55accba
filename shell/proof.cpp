/*
 * Computes a keyed SHA-256 digest through GLib; the hex text belongs to the GHmac, so it is copied
 * before the unref.
 */
#include "shell/proof.h"

#include <glib.h>

namespace shell {

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    GHmac* h = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
    g_hmac_update(h, reinterpret_cast<const guchar*>(message.data()), static_cast<gssize>(message.size()));
    std::string out = g_hmac_get_string(h);
    g_hmac_unref(h);
    return out;
}

}  // namespace shell
