#include "iconv.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define UTF16LE 1200u
#define GB18030 54936u

struct converter {
    UINT cp;
};

static int same(const char* a, const char* b) { return _stricmp(a, b) == 0; }

/* The Windows code page of an iconv name: "CPnnn", and the few names that have no number. */
static UINT code_page(const char* name) {
    if (same(name, "ASCII") || same(name, "US-ASCII")) return 20127;
    if (same(name, "UTF-16LE")) return UTF16LE;
    if (same(name, "GB18030")) return GB18030;
    if (same(name, "GBK")) return 936;
    if (same(name, "MacRoman")) return 10000;
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'P' || name[1] == 'p') && name[2]) {
        char* end;
        unsigned long cp = strtoul(name + 2, &end, 10);
        if (*end == '\0' && cp > 0 && cp < 65536) return (UINT) cp;
    }
    return 0;
}

iconv_t iconv_open(const char* tocode, const char* fromcode) {
    UINT cp = code_page(fromcode);
    if (!same(tocode, "UTF-8") || cp == 0 || (cp != UTF16LE && !IsValidCodePage(cp))) {
        errno = EINVAL;
        return (iconv_t) -1;
    }
    struct converter* c = malloc(sizeof *c);
    if (!c) {
        errno = ENOMEM;
        return (iconv_t) -1;
    }
    c->cp = cp;
    return c;
}

int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}

/* The bytes of the character that starts at p (n bytes left), 0 when it is cut short. */
static size_t char_bytes(UINT cp, const unsigned char* p, size_t n) {
    size_t len = 1;
    if (cp == UTF16LE) {
        len = (n >= 2 && p[1] >= 0xD8 && p[1] <= 0xDB) ? 4 : 2;
    } else if (cp == GB18030) {
        if (p[0] >= 0x81 && p[0] <= 0xFE) len = (n >= 2 && p[1] >= 0x30 && p[1] <= 0x39) ? 4 : 2;
    } else if (IsDBCSLeadByteEx(cp, p[0])) {
        len = 2;
    }
    return len <= n ? len : 0;
}

/* One character (len bytes) as UTF-8 into out (room bytes); its UTF-8 length, or -1 when it is
 * not a character of the code page. */
static int one_char(UINT cp, const unsigned char* p, size_t len, char* out, int room) {
    WCHAR w[2];
    int nw;
    if (cp == UTF16LE) {
        nw = (int) (len / 2);
        for (int i = 0; i < nw; ++i) w[i] = (WCHAR) (p[2 * i] | (p[2 * i + 1] << 8));
    } else {
        nw = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, (const char*) p, (int) len, w, 2);
        if (nw <= 0) return -1;
    }
    char tmp[8];
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, nw, tmp, sizeof tmp, NULL, NULL);
    if (n <= 0) return -1;
    if (n > room) return -2;
    memcpy(out, tmp, (size_t) n);
    return n;
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
    const struct converter* c = cd;
    if (!inbuf || !*inbuf) return 0; /* no shift state to reset */
    const unsigned char* in = (const unsigned char*) *inbuf;
    size_t left = *inbytesleft;
    while (left > 0) {
        size_t len = char_bytes(c->cp, in, left);
        if (len == 0) {
            errno = EINVAL;
            break;
        }
        int room = *outbytesleft > 64 ? 64 : (int) *outbytesleft;
        int n = one_char(c->cp, in, len, *outbuf, room);
        if (n < 0) {
            errno = n == -2 ? E2BIG : EILSEQ;
            break;
        }
        in += len;
        left -= len;
        *outbuf += n;
        *outbytesleft -= (size_t) n;
    }
    *inbuf = (char*) in;
    *inbytesleft = left;
    return left == 0 ? 0 : (size_t) -1;
}
