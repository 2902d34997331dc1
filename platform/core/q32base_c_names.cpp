// The buffer calls under their plain C names, as modules that bind the
// buffer library at run time look them up (dlsym on "q32base.so", which
// depends on this core and adds nothing of its own).
#include "q32base.h"

// The asm label replaces the symbol name the compiler would emit, so qlmC_buf32Free is exported as
// plain buf32Free. Default visibility keeps the symbol findable by dlsym even when the build hides
// symbols.
#define QLM_C_NAME(name) __asm__(#name) __attribute__((visibility("default")))

extern "C" {
// The labels stand on declarations of their own because GCC does not take an asm label on a
// function definition. The buf32 functions called below must have other symbol names than these
// labels, or a forwarder would end up calling itself.
BOOL qlmC_buf32Alloc(HBUF* h, int bits, int w, int ht, int kind, const void* fill)
    QLM_C_NAME(buf32Alloc);
BOOL qlmC_buf32Free(HBUF h) QLM_C_NAME(buf32Free);
BOOL qlmC_buf32MergeMem(HBUF h, int x, int y, const void* b, int w, int ht)
    QLM_C_NAME(buf32MergeMem);
BOOL qlmC_buf32Lock(HBUF h, int mode, void** p) QLM_C_NAME(buf32Lock);
BOOL qlmC_buf32GetMem(HBUF h, int x, int y, int w, int ht, void* b) QLM_C_NAME(buf32GetMem);
BOOL qlmC_buf32Unlock(HBUF h) QLM_C_NAME(buf32Unlock);
BYTE* qlmC_buf32PointAddr(HBUF h, int x, int y) QLM_C_NAME(buf32PointAddr);
BOOL qlmC_buf32DupBuf(HBUF s, HBUF* t) QLM_C_NAME(buf32DupBuf);
BOOL qlmC_buf32GetInfo(HBUF h, BUF32INFO* i) QLM_C_NAME(buf32GetInfo);
BOOL qlmC_buf32MergeBuf(HBUF s, int sx, int sy, int w, int ht, HBUF t, int tx, int ty)
    QLM_C_NAME(buf32MergeBuf);
BOOL qlmC_buf32Line(HBUF h, int row, int dir, void* b) QLM_C_NAME(buf32Line);
BOOL qlmC_buf32VMData(int mode, LONG* a, LONG* b, char* f, LONG* c, LONG* d)
    QLM_C_NAME(buf32VMData);
}

// The forwarders pass arguments and result through unchanged. A module that finds them by name
// gets no type check from compiler or linker, so changing a parameter here breaks its callers only
// at run time.
BOOL qlmC_buf32Alloc(HBUF* h, int bits, int w, int ht, int kind, const void* fill) {
    return buf32Alloc(h, bits, w, ht, kind, fill);
}
BOOL qlmC_buf32Free(HBUF h) { return buf32Free(h); }
BOOL qlmC_buf32MergeMem(HBUF h, int x, int y, const void* b, int w, int ht) {
    return buf32MergeMem(h, x, y, b, w, ht);
}
BOOL qlmC_buf32Lock(HBUF h, int mode, void** p) { return buf32Lock(h, mode, p); }
BOOL qlmC_buf32GetMem(HBUF h, int x, int y, int w, int ht, void* b) {
    return buf32GetMem(h, x, y, w, ht, b);
}
BOOL qlmC_buf32Unlock(HBUF h) { return buf32Unlock(h); }
BYTE* qlmC_buf32PointAddr(HBUF h, int x, int y) { return buf32PointAddr(h, x, y); }
BOOL qlmC_buf32DupBuf(HBUF s, HBUF* t) { return buf32DupBuf(s, t); }
BOOL qlmC_buf32GetInfo(HBUF h, BUF32INFO* i) { return buf32GetInfo(h, i); }
BOOL qlmC_buf32MergeBuf(HBUF s, int sx, int sy, int w, int ht, HBUF t, int tx, int ty) {
    return buf32MergeBuf(s, sx, sy, w, ht, t, tx, ty);
}
BOOL qlmC_buf32Line(HBUF h, int row, int dir, void* b) { return buf32Line(h, row, dir, b); }
BOOL qlmC_buf32VMData(int mode, LONG* a, LONG* b, char* f, LONG* c, LONG* d) {
    return buf32VMData(mode, a, b, f, c, d);
}
