// The engine's containers: a growable array of plain values, and text as one of
// bytes. They do only what the engine needs, which keeps its files quick to compile.
#ifndef SPLISE_BUFFER_H
#define SPLISE_BUFFER_H

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

namespace splise {

// A growable array of trivially copyable values. Memory comes from operator new and
// its failure is std::bad_alloc, as with the standard containers.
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
    ~Buffer() { ::operator delete(data_); }

    void swap(Buffer &other) noexcept {
        T *d = data_;
        data_ = other.data_;
        other.data_ = d;
        size_t s = size_;
        size_ = other.size_;
        other.size_ = s;
        s = cap_;
        cap_ = other.cap_;
        other.cap_ = s;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return cap_; }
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
    // Gives the memory back.
    void release() {
        Buffer empty;
        swap(empty);
    }
    void push_back(const T &value) {
        T copy = value; // `value` may live in this buffer
        if (size_ == cap_) grow(size_ + 1);
        data_[size_++] = copy;
    }
    // Appends a value-initialised element and returns it.
    T &emplace_back() {
        if (size_ == cap_) grow(size_ + 1);
        data_[size_] = T{};
        return data_[size_++];
    }
    void pop_back() { --size_; }
    // Shrinks, or grows with value-initialised elements.
    void resize(size_t n) {
        if (n > cap_) grow(n);
        for (size_t i = size_; i < n; ++i)
            data_[i] = T{};
        size_ = n;
    }
    // Appends `n` values from `from`, which must not point into this buffer.
    void append(const T *from, size_t n) {
        if (n == 0) return;
        if (n > cap_ - size_) grow(size_ + n);
        std::memcpy(static_cast<void *>(data_ + size_), from, n * sizeof(T));
        size_ += n;
    }

  private:
    void grow(size_t need) {
        size_t cap = cap_ ? cap_ : 8;
        while (cap < need) {
            if (cap > ~size_t{0} / 2 / sizeof(T)) throw std::bad_alloc();
            cap *= 2;
        }
        T *fresh = static_cast<T *>(::operator new(cap * sizeof(T)));
        if (size_) std::memcpy(static_cast<void *>(fresh), data_, size_ * sizeof(T));
        ::operator delete(data_);
        data_ = fresh;
        cap_ = cap;
    }

    T *data_ = nullptr;
    size_t size_ = 0, cap_ = 0;
};

// Owned UTF-8 text.
class Text {
  public:
    Text() = default;
    explicit Text(std::string_view s) { *this += s; }
    Text(const Text &other) { *this += other.view(); }
    Text &operator=(const Text &other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    Text(Text &&) noexcept = default;
    Text &operator=(Text &&) noexcept = default;

    std::string_view view() const { return std::string_view(bytes_.data(), bytes_.size()); }
    operator std::string_view() const { return view(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    char *data() { return bytes_.data(); }
    char &operator[](size_t i) { return bytes_[i]; }
    char operator[](size_t i) const { return bytes_[i]; }
    size_t capacity() const { return bytes_.capacity(); }
    void release() { bytes_.release(); }

    void clear() { bytes_.clear(); }
    void resize(size_t n) { bytes_.resize(n); }
    // `s` must not view this text.
    void assign(std::string_view s) {
        clear();
        *this += s;
    }
    Text &operator+=(char c) {
        bytes_.push_back(c);
        return *this;
    }
    // `s` must not view this text.
    Text &operator+=(std::string_view s) {
        bytes_.append(s.data(), s.size());
        return *this;
    }
    void insert_front(char c) {
        bytes_.push_back(c);
        std::memmove(bytes_.data() + 1, bytes_.data(), bytes_.size() - 1);
        bytes_[0] = c;
    }

    friend bool operator==(const Text &a, std::string_view b) { return a.view() == b; }
    friend bool operator!=(const Text &a, std::string_view b) { return a.view() != b; }

  private:
    Buffer<char> bytes_;
};

} // namespace splise

#endif
