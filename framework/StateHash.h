// A 64-bit FNV-1a hash of simulation state, fed value by value. Floats go in as their bit
// patterns, so two states hash alike only when they are bit for bit the same.
#pragma once

#include <cstdint>
#include <cstring>

class StateHash
{
  public:
    void AddBytes(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            m_value ^= bytes[i];
            m_value *= 1099511628211ull;
        }
    }

    void Add(float value) { AddBytes(&value, sizeof(value)); }
    void Add(int64_t value) { AddBytes(&value, sizeof(value)); }
    void Add(uint64_t value) { AddBytes(&value, sizeof(value)); }
    void Add(int32_t value) { Add(int64_t(value)); }
    void Add(bool value) { Add(int64_t(value ? 1 : 0)); }

    uint64_t Value() const { return m_value; }

  private:
    uint64_t m_value = 14695981039346656037ull;
};
