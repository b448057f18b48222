// A reference-counting smart pointer for the device objects of d3d9.h:
// AddRef when it takes a pointer it does not own, Release on reset and on
// destruction. `&ptr` releases what it held and hands out the slot for a
// creating call that fills it with an owned reference.
#pragma once

#include <utility>

template <class T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(T* p)
        : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CComPtr(const CComPtr& other)
        : CComPtr(other.m_p)
    {
    }
    CComPtr(CComPtr&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {
    }
    ~CComPtr() { Release(); }
    CComPtr& operator=(CComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    void Release()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Takes over a reference the caller already owns.
    void Attach(T* p)
    {
        Release();
        m_p = p;
    }
    T** operator&()
    {
        Release();
        return &m_p;
    }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }
    T* p() const { return m_p; }

private:
    T* m_p = nullptr;
};
