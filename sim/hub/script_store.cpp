// The script store: named values and blobs that tests set and the stand-ins
// read (their keys are the stand-ins' own, listed in sim/standins/README.md).
#include "sim/hub/hub_internal.h"

#include <array>
#include <string.h>

namespace simhub {
namespace {

constexpr size_t kMaxValues = 64;
constexpr size_t kMaxBlobs = 8;
constexpr size_t kMaxKey = 48;      // key text including the terminator
constexpr size_t kMaxBlobSize = 1024;

struct NamedValue {
    char key[kMaxKey];
    int32_t value;
};

struct NamedBlob {
    char key[kMaxKey];
    uint32_t size;
    uint8_t data[kMaxBlobSize];
};

// Only the first g_valueCount entries are in use; the blobs follow the same rule. Both tables are
// guarded by the hub lock.
std::array<NamedValue, kMaxValues> g_values;
size_t g_valueCount = 0;
std::array<NamedBlob, kMaxBlobs> g_blobs;
size_t g_blobCount = 0;

// Keys of 48 characters or more are refused, so CopyText never cuts one and two long keys cannot
// fall together.
bool UsableKey(const char* key) { return key != nullptr && key[0] != '\0' && strlen(key) < kMaxKey; }

// The caller holds the hub lock and uses the pointer only while holding it. A null key finds
// nothing.
NamedValue* FindValue(const char* key)
{
    for (size_t i = 0; i < g_valueCount; ++i) {
        if (SameText(g_values[i].key, key)) {
            return &g_values[i];
        }
    }
    return nullptr;
}

size_t FindBlob(const char* key)
{
    for (size_t i = 0; i < g_blobCount; ++i) {
        if (SameText(g_blobs[i].key, key)) {
            return i;
        }
    }
    // One past the last valid index stands for "not found".
    return kMaxBlobs;
}

} // namespace

void ResetScriptStore()
{
    HubLock lock;
    // Dropping the counts is enough: old entries become unreachable and are overwritten when their
    // slots are used again.
    g_valueCount = 0;
    g_blobCount = 0;
}

} // namespace simhub

using namespace simhub;

SIMHUB_API void simhub_set_value(const char* key, int32_t value)
{
    if (!UsableKey(key)) {
        return;
    }
    HubLock lock;
    NamedValue* entry = FindValue(key);
    if (entry == nullptr) {
        // Checked only for a new key, so values already in a full table can still be changed.
        if (g_valueCount == kMaxValues) {
            return; // the table is full: the value stays unset
        }
        entry = &g_values[g_valueCount++];
        CopyText(entry->key, key);
    }
    entry->value = value;
}

SIMHUB_API int32_t simhub_get_value(const char* key, int32_t fallback)
{
    HubLock lock;
    const NamedValue* entry = FindValue(key);
    return entry != nullptr ? entry->value : fallback;
}

SIMHUB_API void simhub_set_blob(const char* key, const void* data, uint32_t size)
{
    if (!UsableKey(key)) {
        return;
    }
    HubLock lock;
    size_t index = FindBlob(key);
    if (data == nullptr || size == 0) {
        // An empty blob is an unset one.
        if (index != kMaxBlobs) {
            // The last blob fills the gap, which keeps the used entries together; their order has
            // no meaning. Unsetting index 0 of 3 moves blob 2 to 0 and leaves 2.
            g_blobs[index] = g_blobs[g_blobCount - 1];
            --g_blobCount;
        }
        return;
    }
    if (index == kMaxBlobs) {
        if (g_blobCount == kMaxBlobs) {
            return;
        }
        index = g_blobCount++;
        CopyText(g_blobs[index].key, key);
    }
    NamedBlob& blob = g_blobs[index];
    // Longer data is cut without notice: 1500 bytes are stored as the first 1024.
    blob.size = size < kMaxBlobSize ? size : static_cast<uint32_t>(kMaxBlobSize);
    memcpy(blob.data, data, blob.size);
}

SIMHUB_API uint32_t simhub_get_blob(const char* key, void* data, uint32_t capacity)
{
    HubLock lock;
    const size_t index = FindBlob(key);
    if (index == kMaxBlobs || data == nullptr) {
        return 0;
    }
    const NamedBlob& blob = g_blobs[index];
    // Returns the bytes copied, not the stored size: a blob of 24 bytes read with capacity 10
    // gives 10. An unset key or null data gives 0.
    const uint32_t size = blob.size < capacity ? blob.size : capacity;
    memcpy(data, blob.data, size);
    return size;
}
