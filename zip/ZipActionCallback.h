// Progress of a long operation, reported to the caller's object (never owned
// by the archive). Return false from OnProgress or NextInBatch to cancel.
#pragma once

#include "zip/ZipString.h"

#include <cstdint>

class CZipActionCallback {
public:
    enum CallbackType {
        cbNothing = 0,
        cbAdd = 0x0001,
        cbAddTmp = 0x0002,
        cbAddStore = 0x0004,
        cbExtract = 0x0008,
        cbDeleteCnt = 0x0010,
        cbDelete = 0x0020,
        cbTest = 0x0040,
        cbSave = 0x0080,
        cbGet = 0x0100,
        cbModify = 0x0200,
        cbMoveData = 0x0400,
        cbCalculateForMulti = 0x0800,
        cbMultiAdd = 0x1001,
        cbEncryptPrepare = 0x2000,
        cbEncryptMoveData = 0x4000,
        cbEncrypt = 0x8000,
        cbMultiEncrypt = 0x1C000,
    };

    virtual ~CZipActionCallback() = default;
    virtual void Init(const wchar_t* = nullptr, const wchar_t* = nullptr) {}
    virtual void SetReactType(int type) { m_iType = type; }
    virtual void BeginBatch(uint32_t, uint64_t, int) {}
    virtual void Begin(const wchar_t* nameInArchive, const wchar_t* externalPath);
    virtual void SetTotalBytes(uint64_t total) { m_uTotalToProcess = total; }
    virtual bool NextInBatch() { return true; }
    virtual void Finish() {}
    virtual void EndBatch() {}
    virtual void CallbackEnd() {}
    virtual bool OnProgress(uint64_t progress) = 0;

    // Calls OnProgress every m_iStep-th report, with what accumulated.
    bool ReportProgress(uint32_t progress);
    bool ReportFinalProgress(uint32_t progress = 0);
    void SetStep(int step) { m_iStep = step > 0 ? step : 1; }
    // Which action a multi-action batch counts now: the kind given to
    // BeginBatch, until the operation moves on to its next phase.
    void SetBatchKind(int kind) { m_iBatchKind = kind; }
    int GetBatchKind() const { return m_iBatchKind; }

    int m_iType = cbNothing;
    CZipString m_szFileInZip;
    CZipString m_szExternalFile;
    uint64_t m_uTotalToProcess = 0;

private:
    int m_iBatchKind = cbNothing;
    int m_iStep = 1;
    int m_iCurrentStep = 1;
    uint64_t m_uAccumulated = 0;
};

// Ends a callback's operation (Finish) however the operation ends, so a
// cancel thrown from deep inside still finishes it once.
struct CZipCallbackFinisher {
    CZipActionCallback* callback;
    ~CZipCallbackFinisher()
    {
        if (callback)
            callback->Finish();
    }
};
