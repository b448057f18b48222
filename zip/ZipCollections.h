// The library's arrays: index lists for removal, copying and encryption.
#pragma once

#include "zip/ZipString.h"

#include <algorithm>
#include <cstdint>
#include <vector>

template <typename T>
class CZipArray : public std::vector<T> {
public:
    using std::vector<T>::vector;
    virtual ~CZipArray() = default;
    // Sorts in place with operator<, and descending order reverses the comparison (b < a).
    // std::sort is not stable, so equal elements keep no guaranteed relative order in either
    // direction.
    void Sort(bool ascending = true)
    {
        if (ascending)
            std::sort(this->begin(), this->end());
        else
            std::sort(this->begin(), this->end(), [](const T& a, const T& b) { return b < a; });
    }
};

using CZipIndexesArray = CZipArray<uint16_t>;
using CZipStringArray = CZipArray<CZipString>;
