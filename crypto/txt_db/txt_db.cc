// Text databases: rows of tab-separated fields read from and written to a
// BIO; a backslash before a tab keeps the tab inside the field.
#include "varnel/txt_db.h"

#include <string.h>

#include "internal/call.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/buffer.h"

namespace {

// Loads rows of tab-separated text into one allocation per row, writes them back with tabs
// escaped, and builds unique hash indexes over them. txt_db_load joins buffered reads into whole
// lines and hands them to split_line, which lays the field pointers and their text in a single
// block. The extra pointer after the last field marks the end of that block, and free_row relies
// on it to tell fields inside the block from fields allocated on their own. Indexes hold the same
// row pointers as the data stack, so the rows are owned by the stack alone.
constexpr size_t kChunk = 512;

void free_row(TXT_DB_ROW row, int num) {
    if (row[num] == nullptr) {
        for (int i = 0; i < num; i++) VARL_free(row[i]);
    } else {
        // Fields outside the row's block were put there separately.
        const char* lo = reinterpret_cast<const char*>(row);
        // A field still pointing into the row's block goes with the block; freeing it by itself
        // would pass the allocator an address it never returned.
        for (int i = 0; i < num; i++)
            if (row[i] < lo || row[i] > row[num]) VARL_free(row[i]);
    }
    VARL_free(row);
}

// Splits one line (without its newline) into a new row; NULL on failure.
TXT_DB_ROW split_line(const char* line, size_t len, int num, long* error) {
    // One block holds num + 1 pointers and then the text. The text never needs more than len + 1
    // bytes, as each separator turns into a terminator and each dropped backslash makes it
    // shorter.
    size_t ptrs = static_cast<size_t>(num + 1) * sizeof(char*);
    auto** row = static_cast<char**>(VARL_malloc(ptrs + len + 1));
    if (!row) {
        *error = DB_ERROR_MALLOC;
        return nullptr;
    }
    char* p = reinterpret_cast<char*>(row) + ptrs;
    int n = 0;
    row[n++] = p;
    const char* f = line;
    bool esc = false;
    for (; *f; f++) {
        if (*f == '\t' && !esc) {
            *p++ = '\0';
            // Leaving here keeps f on the surplus tab, so the check after the loop sees unread
            // text and rejects the row.
            if (n >= num) break;
            row[n++] = p;
            continue;
        }
        // The backslash was already copied, so stepping back lets the tab overwrite it. With num
        // 2, the input a, backslash, tab, b, tab, c gives two fields: a-tab-b and c.
        if (*f == '\t' && esc) p--;  // drop the backslash, keep the tab
        esc = *f == '\\';
        *p++ = *f;
    }
    *p++ = '\0';
    if (n != num || *f != '\0') {
        VARL_free(row);
        *error = DB_ERROR_WRONG_NUM_FIELDS;
        return nullptr;
    }
    row[num] = p;
    return row;
}

}  // namespace

extern "C" {

TXT_DB* txt_db_load(BIO* in, int num) {
    auto* db = static_cast<TXT_DB*>(VARL_zalloc(sizeof(TXT_DB)));
    BUF_MEM* buf = BUF_MEM_new();
    bool ok = db && buf && BUF_MEM_grow(buf, kChunk) && (db->data = tamzel::Stack<char*>::create()) &&
              (db->index = static_cast<LHASH_TABLE**>(VARL_zalloc(sizeof(LHASH_TABLE*) * num))) &&
              (db->qual = static_cast<TXT_DB_QUALIFIER*>(VARL_zalloc(sizeof(TXT_DB_QUALIFIER) * num)));
    if (ok) db->num_fields = num;
    size_t offset = 0, size = kChunk;
    bool comment = false;
    while (ok) {
        // An empty string is put at the read position first, so a read that stores nothing is seen
        // as the end of input.
        buf->data[offset] = '\0';
        BIO_gets(in, &buf->data[offset], static_cast<int>(size - offset));
        if (buf->data[offset] == '\0') break;
        if (offset == 0 && (comment || buf->data[0] == '#')) {
            // A comment longer than one read goes on to its newline.
            comment = buf->data[strlen(buf->data) - 1] != '\n';
            continue;
        }
        size_t len = offset + strlen(&buf->data[offset]);
        offset = len;
        // No newline yet means the line is longer than the buffer: grow by another chunk and read
        // on from offset, behind the part already held.
        if (buf->data[len - 1] != '\n') {
            size += kChunk;
            if (!BUF_MEM_grow(buf, size)) ok = false;
            continue;
        }
        buf->data[len - 1] = '\0';
        offset = 0;
        long err = 0;
        TXT_DB_ROW row = split_line(buf->data, len - 1, num, &err);
        if (!row || !tamzel::Stack<char*>::append(db->data, row)) {
            if (row) VARL_free(row);
            ok = false;
        }
    }
    BUF_MEM_destroy(buf);
    if (!ok && db) {
        txt_db_destroy(db);
        return nullptr;
    }
    return db;
}

long txt_db_save(BIO* out, TXT_DB* db) {
    BUF_MEM* buf = BUF_MEM_new();
    if (!buf) return -1;
    long total = 0;
    for (int r = 0, n = tamzel::Stack<char*>::count(db->data); r < n; r++) {
        auto row = static_cast<TXT_DB_ROW>(tamzel::Stack<char*>::value(db->data, r));
        size_t need = 0;
        for (int j = 0; j < db->num_fields; j++) need += row[j] ? strlen(row[j]) : 0;
        // Worst case is every character being a tab, which doubles the text, plus one separator
        // per field. Fields a-tab-b and c reserve 4 * 2 + 2 = 10 bytes and use 7.
        if (!BUF_MEM_grow_clean(buf, need * 2 + static_cast<size_t>(db->num_fields))) {
            total = -1;
            break;
        }
        char* p = buf->data;
        for (int j = 0; j < db->num_fields; j++) {
            for (const char* f = row[j]; f && *f; f++) {
                if (*f == '\t') *p++ = '\\';
                *p++ = *f;
            }
            *p++ = '\t';
        }
        // The separator after the last field becomes the line's newline.
        p[-1] = '\n';
        int len = static_cast<int>(p - buf->data);
        if (BIO_write_bytes(out, buf->data, len) != len) {
            total = -1;
            break;
        }
        total += len;
    }
    BUF_MEM_destroy(buf);
    return total;
}

int txt_db_build_index(TXT_DB* db, int field, TXT_DB_QUALIFIER qual, LHASH_HASH_FN hash, LHASH_COMP_FN cmp) {
    if (field >= db->num_fields || field < 0) {
        db->error = DB_ERROR_INDEX_OUT_OF_RANGE;
        return 0;
    }
    LHASH_TABLE* idx = lhash_create(hash, cmp);
    if (!idx) {
        db->error = DB_ERROR_MALLOC;
        return 0;
    }
    for (int i = 0, n = tamzel::Stack<char*>::count(db->data); i < n; i++) {
        auto row = static_cast<TXT_DB_ROW>(tamzel::Stack<char*>::value(db->data, i));
        if (qual && !tamzel::call(qual, row)) continue;
        void* old = lhash_store(idx, row);
        if (old) {
            // Two rows with equal keys: arg1 receives the position of the earlier row and arg2
            // that of the current one.
            db->error = DB_ERROR_INDEX_CLASH;
            db->arg1 = 0;
            while (tamzel::Stack<char*>::value(db->data, static_cast<int>(db->arg1)) != old) db->arg1++;
            db->arg2 = i;
            lhash_destroy(idx);
            return 0;
        }
        // Fetching the row back tells a successful store from one that failed without returning an
        // older row.
        if (lhash_fetch(idx, row) != row) {
            db->error = DB_ERROR_MALLOC;
            lhash_destroy(idx);
            return 0;
        }
    }
    // The field's previous index is replaced only once the new one is complete, so a failed build
    // leaves it usable.
    lhash_destroy(db->index[field]);
    db->index[field] = idx;
    db->qual[field] = qual;
    return 1;
}

void txt_db_destroy(TXT_DB* db) {
    if (!db) return;
    if (db->index)
        for (int i = db->num_fields - 1; i >= 0; i--) lhash_destroy(db->index[i]);
    VARL_free(db->index);
    VARL_free(db->qual);
    if (db->data) {
        for (int i = tamzel::Stack<char*>::count(db->data) - 1; i >= 0; i--)
            free_row(static_cast<TXT_DB_ROW>(tamzel::Stack<char*>::value(db->data, i)), db->num_fields);
        tamzel::Stack<char*>::release(db->data);
    }
    VARL_free(db);
}

}  // extern "C"

TAMZEL_SLOT(txt_db_load, txt_db_load);
TAMZEL_SLOT(txt_db_save, txt_db_save);
TAMZEL_SLOT(txt_db_build_index, txt_db_build_index);
TAMZEL_SLOT(txt_db_destroy, txt_db_destroy);
