// The one case rule of the lookup: shared with everything that must agree on
// which head words a query finds.
#ifndef KLAVEDO_FOLD_H
#define KLAVEDO_FOLD_H

// Upper-cases a to z and leaves every other byte value alone; no locale.
inline unsigned char FoldByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - ('a' - 'A')) : c;
}

#endif
