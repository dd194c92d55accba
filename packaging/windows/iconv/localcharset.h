/* libcharset's one function, for the Windows build: the name of the ANSI code page. */
#ifndef TB_WIN_LOCALCHARSET_H
#define TB_WIN_LOCALCHARSET_H

#ifdef __cplusplus
extern "C" {
#endif

const char* locale_charset(void);

#ifdef __cplusplus
}
#endif

#endif
