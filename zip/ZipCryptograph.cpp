/*
 * Every method except 255 gets a new traditional cipher, which the caller owns.
 */
#include "zip/ZipCryptograph.h"

#include "zip/ZipCrc32Cryptograph.h"

CZipCryptograph* CZipCryptograph::NewForMethod(int method)
{
    if (method == encNone)
        return nullptr;
    return new CZipCrc32Cryptograph();
}
