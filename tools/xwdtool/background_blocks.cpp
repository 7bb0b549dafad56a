/*
 * Runs a job over blocks of bytes on a second thread, one block at a time, while the caller
 * prepares the next. After a successful start, each hand waits for the block before it and passes
 * a new one; finish waits for the last and returns the error, and stop ends the thread. The fields
 * of Shared need no lock, because the two semaphores let only one side touch them at a time.
 */
#include "background_blocks.h"

#include <cerrno>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <semaphore.h>
#endif

namespace xwdtool {

// What the two threads share: the block, its outcome, and two counting
// semaphores, `work` (a block or the end was handed over) and `idle` (the
// thread has finished with it).
struct BackgroundBlocks::Shared {
    Work job = nullptr;
    void *context = nullptr;
    const uint8_t *bytes = nullptr;
    size_t count = 0;
    bool quit = false;
    // Keeps the first non-zero result of the job; nothing resets it.
    int error = 0;
#if defined(_WIN32)
    HANDLE work = NULL, idle = NULL, thread = NULL;
    void post(HANDLE s) { ReleaseSemaphore(s, 1, NULL); }
    void wait(HANDLE s) { WaitForSingleObject(s, INFINITE); }
#else
    sem_t work, idle;
    pthread_t thread;
    void post(sem_t &s) { sem_post(&s); }
    void wait(sem_t &s)
    {
        // A signal can interrupt sem_wait before the count was taken, so it is tried again.
        while (sem_wait(&s) != 0 && errno == EINTR) {
        }
    }
#endif

    void run()
    {
        for (;;) {
            wait(work);
            if (quit)
                return;
            // After an error later blocks are skipped, but `idle` is still posted, or the caller
            // would wait forever.
            if (error == 0)
                error = job(context, bytes, count);
            post(idle);
        }
    }
};

namespace {

#if defined(_WIN32)
DWORD WINAPI writerThread(LPVOID shared)
{
    ((BackgroundBlocks::Shared *)shared)->run();
    return 0;
}
#else
void *writerThread(void *shared)
{
    ((BackgroundBlocks::Shared *)shared)->run();
    return nullptr;
}
#endif

} // namespace

bool BackgroundBlocks::start(Work work, void *context)
{
    Shared *s = new (std::nothrow) Shared;
    if (s == nullptr)
        return false;
    s->job = work;
    s->context = context;
#if defined(_WIN32)
    // Both counts start at 0 and reach at most 1, as one block is in flight at a time.
    s->work = CreateSemaphoreA(NULL, 0, 1, NULL);
    s->idle = CreateSemaphoreA(NULL, 0, 1, NULL);
    if (s->work != NULL && s->idle != NULL)
        s->thread = CreateThread(NULL, 0, writerThread, s, 0, NULL);
    if (s->thread == NULL) {
        if (s->work != NULL)
            CloseHandle(s->work);
        if (s->idle != NULL)
            CloseHandle(s->idle);
        delete s;
        return false;
    }
#else
    bool semaphores = sem_init(&s->work, 0, 0) == 0;
    semaphores = sem_init(&s->idle, 0, 0) == 0 && semaphores;
    if (!semaphores || pthread_create(&s->thread, nullptr, writerThread, s) != 0) {
        sem_destroy(&s->work);
        sem_destroy(&s->idle);
        delete s;
        return false;
    }
#endif
    shared_ = s;
    running_ = true;
    return true;
}

// The bytes are not copied: they must stay unchanged until the next hand, finish or stop has
// waited for them.
void BackgroundBlocks::hand(const uint8_t *bytes, size_t count)
{
    if (inFlight_)
        shared_->wait(shared_->idle);
    shared_->bytes = bytes;
    shared_->count = count;
    inFlight_ = true;
    shared_->post(shared_->work);
}

int BackgroundBlocks::finish()
{
    if (inFlight_) {
        shared_->wait(shared_->idle);
        inFlight_ = false;
    }
    return shared_->error;
}

void BackgroundBlocks::stop()
{
    if (!running_)
        return;
    if (inFlight_) {
        shared_->wait(shared_->idle);
        inFlight_ = false;
    }
    // Set before the post, so the thread sees it on waking.
    shared_->quit = true;
    shared_->post(shared_->work);
#if defined(_WIN32)
    WaitForSingleObject(shared_->thread, INFINITE);
    CloseHandle(shared_->thread);
    CloseHandle(shared_->work);
    CloseHandle(shared_->idle);
#else
    pthread_join(shared_->thread, nullptr);
    sem_destroy(&shared_->work);
    sem_destroy(&shared_->idle);
#endif
    // Only now, with the thread joined, does nothing else use the block.
    delete shared_;
    shared_ = nullptr;
    running_ = false;
}

} // namespace xwdtool
