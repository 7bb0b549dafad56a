// The page kernel's files: named byte blocks in the page's memory, read,
// sought and written through handles as krnOpen hands them out. Tables of
// fixed size, zero at start (no constructor runs): a page looks at a few
// dumps at a time and the module holds one handle a load.
#include "page_files.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t kMaxPosition = 0x7FFFFFFFu;

struct PageFile {
    char name[PAGE_FILE_NAME_BYTES]; // empty: a free entry
    uint8_t *bytes;
    uint32_t size;
    uint32_t capacity;
    uint32_t generation; // counts the files this entry held
};

struct Handle {
    int32_t file; // index + 1; 0: a free handle
    uint32_t generation;
    uint32_t position;
    bool writable;
};

PageFile gFiles[PAGE_FILES];
Handle gHandles[PAGE_HANDLES];

PageFile *findFile(const char *name)
{
    for (PageFile &f : gFiles)
        if (f.name[0] != '\0' && strncmp(f.name, name, PAGE_FILE_NAME_BYTES) == 0)
            return &f;
    return nullptr;
}

PageFile *freeEntry()
{
    for (PageFile &f : gFiles)
        if (f.name[0] == '\0')
            return &f;
    return nullptr;
}

bool nameFits(const char *name)
{
    return name != nullptr && name[0] != '\0' && strnlen(name, PAGE_FILE_NAME_BYTES) < PAGE_FILE_NAME_BYTES;
}

void release(PageFile &f)
{
    free(f.bytes);
    f.bytes = nullptr;
    f.size = f.capacity = 0;
    f.name[0] = '\0';
    f.generation++;
}

// The file behind an open handle (null for a bad handle, or one whose file
// was forgotten).
PageFile *fileOf(int32_t handle, Handle **h)
{
    if (handle < 1 || handle > PAGE_HANDLES)
        return nullptr;
    Handle &open = gHandles[handle - 1];
    if (open.file == 0)
        return nullptr;
    *h = &open;
    PageFile &f = gFiles[open.file - 1];
    return f.name[0] != '\0' && f.generation == open.generation ? &f : nullptr;
}

// Room for `need` bytes, keeping those held: doubles, at least 64 KiB.
bool reserve(PageFile &f, uint32_t need)
{
    if (need <= f.capacity)
        return true;
    uint32_t capacity = f.capacity < 0x10000u ? 0x10000u : f.capacity;
    while (capacity < need)
        capacity = capacity > kMaxPosition / 2u ? need : capacity * 2u;
    uint8_t *grown = static_cast<uint8_t *>(realloc(f.bytes, capacity));
    if (grown == nullptr)
        return false;
    f.bytes = grown;
    f.capacity = capacity;
    return true;
}

} // namespace

extern "C" {

int32_t pageFileAdd(const char *name, uint8_t *bytes, uint32_t size)
{
    if (!nameFits(name) || size > kMaxPosition) {
        free(bytes);
        return 0;
    }
    if (PageFile *old = findFile(name))
        release(*old);
    PageFile *f = freeEntry();
    if (f == nullptr) {
        free(bytes);
        return 0;
    }
    memcpy(f->name, name, strlen(name) + 1u);
    f->bytes = bytes;
    f->size = f->capacity = size;
    return 1;
}

int32_t pageFileRemove(const char *name)
{
    PageFile *f = nameFits(name) ? findFile(name) : nullptr;
    if (f == nullptr)
        return 0;
    release(*f);
    return 1;
}

const uint8_t *pageFileBytes(const char *name, uint32_t *size)
{
    PageFile *f = nameFits(name) ? findFile(name) : nullptr;
    if (f == nullptr)
        return nullptr;
    *size = f->size;
    return f->bytes != nullptr ? f->bytes : reinterpret_cast<const uint8_t *>("");
}

XWDEXPORT int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t)
{
    if (!nameFits(fileName))
        return -1;
    PageFile *f = findFile(fileName);
    if (f == nullptr && (flags & KRN_O_CREAT)) {
        f = freeEntry();
        if (f == nullptr)
            return -1;
        memcpy(f->name, fileName, strlen(fileName) + 1u);
    }
    if (f == nullptr)
        return -1;
    for (int32_t i = 0; i < PAGE_HANDLES; i++) {
        Handle &h = gHandles[i];
        if (h.file != 0)
            continue;
        if (flags & KRN_O_TRUNC)
            f->size = 0;
        h.file = static_cast<int32_t>(f - gFiles) + 1;
        h.generation = f->generation;
        h.position = 0;
        h.writable = (flags & KRN_O_RDWR) != 0;
        return i + 1;
    }
    return -1;
}

XWDEXPORT int32_t XWDCALL krnClose(int32_t handle)
{
    if (handle < 1 || handle > PAGE_HANDLES || gHandles[handle - 1].file == 0)
        return -1;
    gHandles[handle - 1].file = 0;
    return 0;
}

XWDEXPORT int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    Handle *h = nullptr;
    PageFile *f = fileOf(handle, &h);
    if (f == nullptr || count > kMaxPosition)
        return -1;
    if (h->position >= f->size)
        return 0;
    const uint32_t n = count < f->size - h->position ? count : f->size - h->position;
    memcpy(buffer, f->bytes + h->position, n);
    h->position += n;
    return static_cast<int32_t>(n);
}

XWDEXPORT int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    Handle *h = nullptr;
    PageFile *f = fileOf(handle, &h);
    if (f == nullptr || !h->writable || count > kMaxPosition - h->position)
        return -1;
    const uint32_t end = h->position + count;
    if (!reserve(*f, end))
        return -1;
    if (h->position > f->size) // a seek beyond the end leaves zeros, as a file does
        memset(f->bytes + f->size, 0, h->position - f->size);
    memcpy(f->bytes + h->position, buffer, count);
    h->position = end;
    if (end > f->size)
        f->size = end;
    return static_cast<int32_t>(count);
}

XWDEXPORT int32_t XWDCALL krnSeek(int32_t handle, int32_t offset, int32_t origin)
{
    Handle *h = nullptr;
    PageFile *f = fileOf(handle, &h);
    if (f == nullptr)
        return -1;
    int64_t base = origin == 1 ? h->position : origin == 2 ? f->size : 0;
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(kMaxPosition))
        return -1;
    h->position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(target);
}

} // extern "C"
