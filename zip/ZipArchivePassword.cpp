// The password and the cryptograph of the entry being read.
#include "zip/ZipArchive.h"

#include "zip/ZipCodePages.h"
#include "zip/ZipCompatibility.h"
#include "zip/ZipTrace.h"

// Keeps the password as bytes converted from text in a code page, along with the encryption method
// and a reusable cryptograph. The password cannot change while any entry is open, and the method
// cannot change while an entry is being written. A method other than encNone must be supported. A
// cryptograph that can handle the requested method is kept; otherwise it is replaced.
bool CZipArchive::SetPassword(const wchar_t* password, int codePage)
{
    if (m_iFileOpened != stateNone) {
        ZIP_TRACE("Zip library cannot change the password when a file is opened.");
        return false;
    }
    if (IsClosed())
        ZIP_TRACE("Setting the password for a closed archive has no effect.");
    if (!password) {
        m_pszPassword.Release();
        return true;
    }
    // A code page of -1 takes the default password code page for the archive's system
    // compatibility.
    if (codePage == -1)
        codePage = ZipCompatibility::GetDefaultPasswordCodePage(m_iArchiveSystCompatib);
    ZipCompatibility::TextToBytes(password, m_pszPassword, codePage);
    return true;
}

CZipString CZipArchive::GetPassword() const
{
    CZipString text;
    // Decoded with the ANSI code page, whatever page SetPassword used.
    ZipCompatibility::BytesToText(m_pszPassword, text, ZipCodePages::ansi);
    return text;
}

bool CZipArchive::SetEncryptionMethod(int method)
{
    if (m_iFileOpened == stateWriting) {
        ZIP_TRACE("Zip library cannot change the encryption method when there is a file opened for compression.");
        return false;
    }
    if (method != CZipCryptograph::encNone && !CZipCryptograph::IsEncryptionSupported(method))
        return false;
    m_iEncryptionMethod = method;
    return true;
}

CZipCryptograph* CZipArchive::CreateCryptograph(int method)
{
    if (!m_pCryptograph || !m_pCryptograph->CanHandle(method))
        m_pCryptograph.reset(CZipCryptograph::NewForMethod(method));
    return m_pCryptograph.get();
}

void CZipArchive::ReleaseCryptograph() { m_pCryptograph.reset(); }
