#pragma once
// A pointer that one processor takes away (a stop of the port, a removal) while requests on
// others use it: each access is atomic, and it has no ->, so that a user reads it once into a
// local and works on what it read; a second read may find it gone.
#include "hkernel/KernelApi.h"

template <class T> struct VexaSharedPointer {
    T* volatile Value;

    T* get() const { return __atomic_load_n(&Value, __ATOMIC_ACQUIRE); }
    operator T*() const { return get(); }
    VexaSharedPointer& operator=(T* value)
    {
        __atomic_store_n(&Value, value, __ATOMIC_RELEASE);
        return *this;
    }
    // Takes it away: what it held, for the caller to finish with.
    T* take() { return __atomic_exchange_n(&Value, static_cast<T*>(NULL), __ATOMIC_SEQ_CST); }
};
