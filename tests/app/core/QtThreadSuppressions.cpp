// ThreadSanitizer builds of the sound worker's tests. Qt is not built for ThreadSanitizer, so
// the ordering its own atomics and futex-based mutexes give is not seen, and two of Qt's
// objects look raced where Qt orders them: the thread pool deleting a finished thread's wait
// condition after that thread's last wait (the pool learns the thread ended under Qt's mutex),
// and the last holder of a future's shared results freeing them after another thread read them
// (the results are shared through Qt's atomic reference count). Only those reports of Qt's own
// objects are left out; the rest of the checking is unchanged.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QtPrivate::ResultStoreBase::clear\n";
}
