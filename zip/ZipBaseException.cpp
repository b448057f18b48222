/*
 * Holds the file name and system error that every zip exception carries and turns the subclass's
 * description into the two message forms callers ask for.
 */
#include "zip/ZipBaseException.h"

#include "platform/base/text.h"

CZipBaseException::CZipBaseException(CZipString fileName, int systemError)
    : m_szFileName(std::move(fileName)), m_iSystemError(systemError)
{
}

// With capacity 5 and a description of 7 characters, 4 characters and a terminating zero are
// copied.
BOOL CZipBaseException::GetErrorMessage(wchar_t* buffer, UINT capacity, UINT*) const
{
    if (!buffer || capacity == 0)
        return FALSE;
    CZipString text = GetErrorDescription();
    if (text.empty())
        return FALSE;
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    text.copy(buffer, n);
    buffer[n] = L'\0';
    return TRUE;
}

// The text is kept in the mutable member, so the pointer stays valid until what() is called again
// on the same object; any conversion failure gives the fixed text instead, as noexcept requires.
const char* CZipBaseException::what() const noexcept
{
    try {
        m_what = platform::to_utf8(GetErrorDescription());
        if (!m_szFileName.empty())
            m_what += " [" + platform::to_utf8(m_szFileName) + "]";
        return m_what.c_str();
    } catch (...) {
        return "zip error";
    }
}
