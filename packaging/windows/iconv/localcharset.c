/*
 * Names the ANSI code page, as UTF-8 or CP plus its number.
 */
#include "localcharset.h"

#include <stdio.h>
#include <windows.h>

const char* locale_charset(void) {
    static char name[16];
    UINT cp = GetACP();
    if (cp == CP_UTF8) return "UTF-8";
    snprintf(name, sizeof name, "CP%u", cp);
    return name;
}
