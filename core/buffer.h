// The engine's text view and containers: a view of borrowed bytes, a growable array of
// plain values, and owned text. They use nothing of the C++ library, so the engine
// needs no C++ runtime, and they keep its files quick to compile.
#ifndef SPLISE_BUFFER_H
#define SPLISE_BUFFER_H

#include <stddef.h>
#include <string.h>

namespace splise {

// Borrowed UTF-8 text: a pointer and a length. Positions past the end are clamped,
// so no member can fail.
class Str {
  public:
    static constexpr size_t npos = ~size_t{0};

    constexpr Str() = default;
    constexpr Str(const char *data, size_t size) : data_(data), size_(size) {}
    Str(const char *text) : data_(text), size_(strlen(text)) {} // NOLINT: reads as a literal
    // Any contiguous text with data() and size(): the engine's Text, a test's string.
    template <class S, class = decltype(static_cast<const char *>(S().data()) + S().size())>
    Str(const S &s) : data_(s.data()), size_(s.size()) {} // NOLINT: as string_view converts

    // To any text type made from a pointer and a length: a test's string.
    template <class S, class = decltype(S(static_cast<const char *>(nullptr), size_t{}))>
    explicit operator S() const {
        return S(data_, size_);
    }

    constexpr const char *data() const { return data_; }
    constexpr size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr const char *begin() const { return data_; }
    constexpr const char *end() const { return data_ + size_; }
    constexpr char operator[](size_t i) const { return data_[i]; }
    constexpr char front() const { return data_[0]; }
    constexpr char back() const { return data_[size_ - 1]; }

    void remove_prefix(size_t n) {
        if (n > size_) n = size_;
        data_ += n;
        size_ -= n;
    }
    // At most `n` bytes from `pos`.
    Str substr(size_t pos, size_t n = npos) const {
        if (pos > size_) pos = size_;
        if (n > size_ - pos) n = size_ - pos;
        return Str(data_ + pos, n);
    }
    size_t find(char c, size_t from = 0) const {
        for (size_t i = from; i < size_; ++i)
            if (data_[i] == c) return i;
        return npos;
    }
    size_t rfind(char c) const {
        for (size_t i = size_; i > 0; --i)
            if (data_[i - 1] == c) return i - 1;
        return npos;
    }

    friend bool operator==(Str a, Str b) {
        return a.size_ == b.size_ && (a.size_ == 0 || memcmp(a.data_, b.data_, a.size_) == 0);
    }
    friend bool operator!=(Str a, Str b) { return !(a == b); }

  private:
    const char *data_ = "";
    size_t size_ = 0;
};

// The C library's allocator, in one place (core/memory.cpp), so that a test can put a
// counting one in its stead. `resize_block` answers null, keeping the block, on failure.
void *resize_block(void *block, size_t bytes);
void free_block(void *block);

// Grows `block`, of `cap` elements of `size` bytes, by doubling until it holds `need`;
// false, with the block kept, when that cannot be. Out of line (core/buffer.cpp): growth
// is rare, and inline it would be compiled again at every append of every file.
[[nodiscard]] bool grow_block(void *&block, size_t &cap, size_t need, size_t size);

// A growable array of trivially copyable values. A growth that fails leaves the buffer
// as it was, answers false and marks the buffer failed; the engine's entry reports any
// failed buffer as out of memory, so callers check only where they rely on the value.
template <class T> class Buffer {
    static_assert(__is_trivially_copyable(T), "a Buffer holds plain values");

  public:
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    Buffer(Buffer &&other) noexcept { swap(other); }
    Buffer &operator=(Buffer &&other) noexcept {
        Buffer taken(static_cast<Buffer &&>(other));
        swap(taken);
        return *this;
    }
    ~Buffer() { free_block(data_); }

    void swap(Buffer &other) noexcept {
        swap_values(data_, other.data_);
        swap_values(size_, other.size_);
        swap_values(cap_, other.cap_);
        swap_values(failed_, other.failed_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return cap_; }
    // Whether a growth failed since the last restart: a failure outlives clear(), so
    // that nothing later in the call can hide it.
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    T &front() { return data_[0]; }
    const T &front() const { return data_[0]; }
    T &back() { return data_[size_ - 1]; }
    const T &back() const { return data_[size_ - 1]; }

    void clear() { size_ = 0; }
    // Empties the buffer for a new call, failure mark and all.
    void restart() {
        size_ = 0;
        failed_ = false;
    }
    // Gives the memory back.
    void release() {
        Buffer empty;
        swap(empty);
    }
    bool push_back(const T &value) {
        T copy = value; // `value` may live in this buffer
        if (size_ == cap_ && !grow(size_ + 1)) return false;
        data_[size_++] = copy;
        return true;
    }
    void pop_back() { --size_; }
    // Shrinks, or grows with value-initialised elements.
    bool resize(size_t n) {
        if (n > cap_ && !grow(n)) return false;
        for (size_t i = size_; i < n; ++i)
            data_[i] = T{};
        size_ = n;
        return true;
    }
    // Appends `n` values from `from`, which must not point into this buffer.
    bool append(const T *from, size_t n) {
        if (n == 0) return true;
        if (n > cap_ - size_ && !grow(size_ + n)) return false;
        memcpy(static_cast<void *>(data_ + size_), from, n * sizeof(T));
        size_ += n;
        return true;
    }

    // Appends `n` > 0 elements for the caller to fill in, and answers where they start;
    // null when the buffer cannot grow.
    T *extend(size_t n) {
        if (n > cap_ - size_ && !grow(size_ + n)) return nullptr;
        T *at = data_ + size_;
        size_ += n;
        return at;
    }

  private:
    template <class V> static void swap_values(V &a, V &b) {
        V t = a;
        a = b;
        b = t;
    }

    bool grow(size_t need) {
        void *block = data_;
        if (!grow_block(block, cap_, need, sizeof(T))) return fail_growth();
        data_ = static_cast<T *>(block);
        return true;
    }
    bool fail_growth() {
        failed_ = true;
        return false;
    }

    T *data_ = nullptr;
    size_t size_ = 0, cap_ = 0;
    bool failed_ = false;
};

// Owned UTF-8 text. Appends that cannot grow it are dropped and mark it failed, which
// the engine's entry reports as out of memory.
class Text {
  public:
    Text() = default;
    explicit Text(Str s) { *this += s; }
    Text(const Text &other) { *this += other.view(); }
    Text &operator=(const Text &other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    Text(Text &&) noexcept = default;
    Text &operator=(Text &&) noexcept = default;

    Str view() const { return Str(bytes_.data(), bytes_.size()); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    bool failed() const { return bytes_.failed(); }
    void fail() { bytes_.fail(); }
    char *data() { return bytes_.data(); }
    const char *data() const { return bytes_.data(); }
    char &operator[](size_t i) { return bytes_[i]; }
    char operator[](size_t i) const { return bytes_[i]; }
    size_t capacity() const { return bytes_.capacity(); }
    void release() { bytes_.release(); }

    void clear() { bytes_.clear(); }
    void restart() { bytes_.restart(); }
    // Only shrinks: the text is cut to `n` bytes.
    void truncate(size_t n) {
        if (n < bytes_.size()) (void)bytes_.resize(n);
    }
    // `s` must not view this text.
    void assign(Str s) {
        clear();
        *this += s;
    }
    Text &operator+=(char c) {
        (void)bytes_.push_back(c);
        return *this;
    }
    // `s` must not view this text.
    Text &operator+=(Str s) {
        (void)bytes_.append(s.data(), s.size());
        return *this;
    }
    // Appends `n` > 0 bytes for the caller to fill in; null, with the text failed, when
    // it cannot grow.
    char *extend(size_t n) { return bytes_.extend(n); }
    void insert_front(char c) {
        if (!bytes_.push_back(c)) return;
        memmove(bytes_.data() + 1, bytes_.data(), bytes_.size() - 1);
        bytes_[0] = c;
    }

    friend bool operator==(const Text &a, Str b) { return a.view() == b; }
    friend bool operator!=(const Text &a, Str b) { return a.view() != b; }

  private:
    Buffer<char> bytes_;
};

} // namespace splise

#endif
