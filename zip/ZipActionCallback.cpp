/*
 * Records the names an operation starts on, and batches progress reports so that OnProgress runs
 * once per step of reports, with their sum.
 */
#include "zip/ZipActionCallback.h"

void CZipActionCallback::Begin(const wchar_t* nameInArchive, const wchar_t* externalPath)
{
    m_szFileInZip = nameInArchive ? nameInArchive : L"";
    m_szExternalFile = externalPath ? externalPath : L"";
}

bool CZipActionCallback::ReportProgress(uint32_t progress)
{
    // A zero report neither counts as a step nor reaches OnProgress.
    if (progress == 0)
        return true;
    if (m_iStep == 1)
        return OnProgress(progress);
    // With step 3, reports of 10, 20 and 30 return true twice, then pass 60 to OnProgress.
    m_uAccumulated += progress;
    if (m_iCurrentStep < m_iStep) {
        ++m_iCurrentStep;
        return true;
    }
    bool result = OnProgress(m_uAccumulated);
    m_iCurrentStep = 1;
    m_uAccumulated = 0;
    return result;
}

bool CZipActionCallback::ReportFinalProgress(uint32_t progress)
{
    bool result = true;
    if (m_uAccumulated || progress)
        result = OnProgress(m_uAccumulated + progress);
    m_iCurrentStep = 1;
    m_uAccumulated = 0;
    return result;
}
