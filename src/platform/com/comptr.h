#pragma once

#include "unknown.h"

#include <type_traits>
#include <utility>

// Owning reference to a COM interface: AddRef on copy, Release on destruction.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static ComPtr adopt(T *raw)
    {
        ComPtr p;
        p.m_raw = raw;
        return p;
    }
    // Adds a reference of its own.
    static ComPtr share(T *raw)
    {
        if (raw)
            raw->AddRef();
        return adopt(raw);
    }
    ComPtr(const ComPtr &other) : m_raw(other.m_raw)
    {
        if (m_raw)
            m_raw->AddRef();
    }
    ComPtr(ComPtr &&other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
    // Takes over the reference of a pointer to a class or interface derived from T.
    template <typename Derived, typename = std::enable_if_t<std::is_convertible_v<Derived *, T *>>>
    ComPtr(ComPtr<Derived> &&other) noexcept : m_raw(other.detach())
    {
    }
    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(m_raw, other.m_raw);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset()
    {
        if (T *old = std::exchange(m_raw, nullptr))
            old->Release();
    }
    T *get() const { return m_raw; }
    T *operator->() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T **put()
    {
        reset();
        return &m_raw;
    }
    T *detach() { return std::exchange(m_raw, nullptr); }

    template <typename U>
    ComPtr<U> queryInterface(const IID &iid) const
    {
        ComPtr<U> result;
        if (m_raw)
            m_raw->QueryInterface(iid, reinterpret_cast<void **>(result.put()));
        return result;
    }

private:
    T *m_raw = nullptr;
};
