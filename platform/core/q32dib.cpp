/*
 * Passes the bitmap to cvt32DIBToBuf and drops the reported type.
 */
#include "q32dib.h"

#include "qlmcvt.h"

BOOL q32DIBToBuf(HGLOBAL dib, HBUF* buffer, HPALETTE* palette) {
    int type = 0;
    return cvt32DIBToBuf(dib, buffer, palette, &type, 0);
}
