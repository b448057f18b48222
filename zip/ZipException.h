// Errors of the zip library that the caller cannot simply retry. Thrown by
// value; the errno of the moment is captured at construction.
#pragma once

#include "zip/ZipBaseException.h"

class CZipException : public CZipBaseException {
public:
    enum ZipErrors {
        noError = 0,
        // 1-30 are errno values (described, never raised).
        genericError = 200,
        badZipFile = 201,
        badCrc = 202,
        noCallback = 203,
        noVolumeSize = 204,
        aborted = 205,
        abortedAction = 206,
        abortedSafely = 207,
        nonRemovable = 208,
        tooManyVolumes = 209,
        tooManyFiles = 210,
        tooLongData = 211,
        tooBigSize = 212,
        badPassword = 213,
        dirWithSize = 214,
        internalError = 215,
        fileError = 216,
        notFound = 217,
        notRemoved = 218,
        notRenamed = 219,
        platfNotSupp = 220,
        cdirNotFound = 221,
        noZip64 = 222,
        noAES = 223,
        streamEnd = 500,
        needDict = 501,
        errNo = 502,
        streamError = 503,
        dataError = 504,
        memError = 505,
        bufError = 506,
        versionError = 507,
    };

    // Reads errno now.
    explicit CZipException(int cause = genericError, CZipString fileName = CZipString());

    [[noreturn]] static void Throw(int cause, const CZipString& fileName = CZipString());

    int GetCause() const { return m_iCause; }
    // What this archive's case adds to the code's text (one or more
    // sentences; empty when nothing).
    void SetDetail(CZipString detail) { m_szDetail = std::move(detail); }
    const CZipString& GetDetail() const { return m_szDetail; }
    CZipString GetErrorDescription() const override
    {
        return m_szDetail.empty() ? DescribeZipCode(m_iCause, false) : DescribeZipCode(m_iCause, false) + L" " + m_szDetail;
    }
    // The text of any code; with noFallback an unknown code is "Unspecified error"
    // instead of the system's text for the stored error.
    CZipString DescribeZipCode(int code, bool noFallback) const;
    CZipString DescribeSystemCode() const;
    // The detail of a read-only open that found no directory where a change
    // cut short left its journal beside the archive.
    static CZipString DescribeCutShortChange(const CZipString& journalPath);
    // ... and where another program has the archive open for writing now.
    static CZipString DescribeChangeAtWork();

private:
    CZipString Describe(int code, bool noFallback, bool& fallbackUsed, int depth) const;
    CZipString DescribeSystem(bool& fallbackUsed, int depth) const;

    int m_iCause;
    CZipString m_szDetail;
};
