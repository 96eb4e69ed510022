#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace logutil {

// One slot of a sequence: a text of up to fifteen bytes held in the slot itself, or where a longer
// one lies in the sequence's blocks and its length. Sixteen bytes whatever the text, so moving a
// pair moves two small entries and never a text.
class TextSlot {
public:
    static constexpr std::size_t inlinesize = 15;

    // The empty text.
    TextSlot() = default;

    // A text of at most inlinesize bytes, held in the slot.
    static TextSlot inlined(std::string_view text) {
        TextSlot slot;
        if (!text.empty()) {
            std::memcpy(slot.bytes_, text.data(), text.size());
        }
        slot.bytes_[tagbyte] = static_cast<unsigned char>(text.size());
        return slot;
    }

    // The same for a text at data whose sixteen bytes from data on may all be read: two loads.
    static TextSlot inlinedfrom(const char* data, std::size_t size) {
        if constexpr (std::endian::native != std::endian::little) {
            return inlined(std::string_view(data, size));
        }
        std::uint64_t low;
        std::uint64_t high;
        std::memcpy(&low, data, 8);
        std::memcpy(&high, data + 8, 8);
        // Byte k of a word is its bits 8k to 8k + 7; bytes from size on become zero.
        low &= keptbytes[size >= 8 ? 8 : size];
        high = (high & keptbytes[size <= 8 ? 0 : size - 8]) | std::uint64_t{size} << 56;
        TextSlot slot;
        std::memcpy(slot.bytes_, &low, 8);
        std::memcpy(slot.bytes_ + 8, &high, 8);
        return slot;
    }

    // A text of more than inlinesize bytes that lies at data, in memory that outlives the slot.
    static TextSlot pointing(const char* data, std::size_t size) {
        TextSlot slot;
        std::memcpy(slot.bytes_, &data, sizeof data);
        for (std::size_t k = 0; k < 7; ++k) {
            slot.bytes_[8 + k] = static_cast<unsigned char>(std::uint64_t{size} >> (8 * k));
        }
        slot.bytes_[tagbyte] = pointingtag;
        return slot;
    }

    bool isinline() const { return bytes_[tagbyte] != pointingtag; }
    // The length of an inline text, read from the slot alone.
    std::size_t inlinelength() const { return bytes_[tagbyte]; }

    // The slot's sixteen bytes, for matching an inline text in place: its bytes, zeros after
    // them, and its length last.
    const unsigned char* rawbytes() const { return bytes_; }

    // Whether two slots are the same sixteen bytes: for two inline slots, whether they hold the
    // same text.
    friend bool samebytes(const TextSlot& a, const TextSlot& b) {
        return std::memcmp(a.bytes_, b.bytes_, sizeof a.bytes_) == 0;
    }

    // A view of a short text points into the slot itself.
    std::string_view text() const {
        if (isinline()) {
            return std::string_view(reinterpret_cast<const char*>(bytes_), bytes_[tagbyte]);
        }
        const char* data;
        std::memcpy(&data, bytes_, sizeof data);
        std::uint64_t size = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            size |= std::uint64_t{bytes_[8 + k]} << (8 * k);
        }
        return std::string_view(data, static_cast<std::size_t>(size));
    }

    // Bytes first to last as a number whose order is that of the bytes as unsigned codes.
    static std::uint64_t bigendian(const unsigned char* bytes) {
        std::uint64_t v;
        std::memcpy(&v, bytes, sizeof v);
        if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
            v = __builtin_bswap64(v);
#else
            v = ((v & 0x00ff00ff00ff00ffULL) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffULL);
            v = ((v & 0x0000ffff0000ffffULL) << 16) | ((v >> 16) & 0x0000ffff0000ffffULL);
            v = (v << 32) | (v >> 32);
#endif
        }
        return v;
    }

    // Two inline slots are ordered as their two words are: the text's bytes with zeros after
    // them, then its length, which settles a text against itself followed by zero bytes.
    std::uint64_t firstword() const {
        return bigendian(bytes_);
    }
    std::uint64_t secondword() const {
        return bigendian(bytes_ + 8);
    }
    // The inline slot whose two words these are.
    static TextSlot fromwords(std::uint64_t first, std::uint64_t second) {
        TextSlot slot;
        first = bigendian(reinterpret_cast<const unsigned char*>(&first));
        second = bigendian(reinterpret_cast<const unsigned char*>(&second));
        std::memcpy(slot.bytes_, &first, 8);
        std::memcpy(slot.bytes_ + 8, &second, 8);
        return slot;
    }

    // The first eight bytes of the text, zeros after a shorter one, as a number in text order.
    std::uint64_t prefix() const {
        if (isinline()) {
            return firstword();
        }
        const char* data;
        std::memcpy(&data, bytes_, sizeof data);
        return bigendian(reinterpret_cast<const unsigned char*>(data));
    }

private:
    // The first n bytes of a little-endian word, for n from 0 to 8.
    static constexpr std::uint64_t keptbytes[9] = {0,
                                                   0xff,
                                                   0xffff,
                                                   0xffffff,
                                                   0xffffffff,
                                                   0xffffffffff,
                                                   0xffffffffffff,
                                                   0xffffffffffffff,
                                                   0xffffffffffffffff};
    static constexpr std::size_t tagbyte = 15;
    static constexpr unsigned char pointingtag = 0xff;

    // Inline: the text, zeros, and its length in the last byte. Pointing: where the text lies,
    // its length in seven bytes, and the tag.
    alignas(8) unsigned char bytes_[16] = {};
};

// -1, 0 or 1 as the text of a sorts before, equals or sorts after that of b, byte codes compared
// as unsigned; a proper prefix sorts first. Two inline texts, nearly all of them, are settled by
// two words of each.
int comparelongtexts(const TextSlot& a, const TextSlot& b);

inline int comparetexts(const TextSlot& a, const TextSlot& b) {
    if (!a.isinline() || !b.isinline()) {
        return comparelongtexts(a, b);
    }
    const std::uint64_t a1 = a.firstword();
    const std::uint64_t b1 = b.firstword();
    if (a1 != b1) {
        return a1 < b1 ? -1 : 1;
    }
    const std::uint64_t a2 = a.secondword();
    const std::uint64_t b2 = b.secondword();
    return a2 == b2 ? 0 : (a2 < b2 ? -1 : 1);
}

// A sequence of texts whose slots are numbered from 0 to an upper bound, or which has no slots.
// The texts of short slots lie in the slots; longer ones in a few large blocks that only grow, so
// a text never moves once written. A copy shares the slots and the blocks, and the slots are
// copied only when one of the sharers changes them: copying a sequence costs nothing, and a
// change to one never shows in the other. A view of a text is valid until the sequence changes.
class StringSequence {
public:
    class const_iterator;
    using iterator = const_iterator;
    using value_type = std::string_view;

    StringSequence() = default;
    StringSequence(std::initializer_list<std::string_view> texts);

    std::size_t size() const { return state_ ? state_->size : 0; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t slot) const { return state_->array[slot].text(); }
    std::string_view back() const { return (*this)[size() - 1]; }

    void set(std::size_t slot, std::string_view text) { owned().array[slot] = slotfor(text); }
    void push_back(std::string_view text) { pushslot(slotfor(text)); }
    // count slots: those that remain keep their texts, new ones are empty.
    void resize(std::size_t count);
    // No slots at all.
    void clear() { state_.reset(); }
    void reserve(std::size_t count);

    // The slots themselves, for operations over many of them: valid until the sequence changes.
    const TextSlot* slotdata() const { return state_ ? state_->array : nullptr; }
    const TextSlot& slot(std::size_t i) const { return state_->array[i]; }
    TextSlot* mutableslots() { return owned().array; }
    // The texts of other become texts of this sequence too, so that slots of other can be placed
    // here as they stand, without copying a text.
    void sharetexts(const StringSequence& other);
    // A slot of this sequence or of one whose texts it shares.
    void pushslot(const TextSlot& slot) {
        State& state = owned();
        if (state.size == state.capacity) {
            grow(state, state.size + 1);
        }
        state.array[state.size++] = slot;
    }
    // Room for count more slots after the last, to be filled and then taken in with appended();
    // valid until the sequence changes otherwise.
    TextSlot* appendroom(std::size_t count) {
        State& state = owned();
        if (state.capacity - state.size < count) {
            grow(state, state.size + count);
        }
        return state.array + state.size;
    }
    void appended(std::size_t count) { state_->size += count; }

    // A slot holding text, which must outlive nothing: a long text is copied into the blocks.
    TextSlot slotfor(std::string_view text) {
        return text.size() <= TextSlot::inlinesize ? TextSlot::inlined(text) : store(text);
    }
    // A slot for a long text taken over whole, without copying it.
    TextSlot adopt(std::string&& text);

    friend bool operator==(const StringSequence& a, const StringSequence& b);

    const_iterator begin() const;
    const_iterator end() const;

private:
    // Bytes that texts are appended to and never moved in. Sequences that share a block append to
    // it through the block's own fill mark, so each text gets bytes of its own.
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::string adopted;
        char* data = nullptr;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };
    struct State {
        State() = default;
        State(const State& other);
        State& operator=(const State&) = delete;
        ~State();

        TextSlot* array = nullptr;
        std::size_t size = 0;
        std::size_t capacity = 0;
        std::vector<std::shared_ptr<Block>> blocks;
    };

    State& owned();
    static void grow(State& state, std::size_t atleast);
    TextSlot store(std::string_view text);

    std::shared_ptr<State> state_;
};

class StringSequence::const_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const StringSequence* sequence, std::size_t at) : sequence_(sequence), at_(at) {}

    std::string_view operator*() const { return (*sequence_)[at_]; }
    std::string_view operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() { return ++at_, *this; }
    const_iterator operator++(int) { return const_iterator(sequence_, at_++); }
    const_iterator& operator--() { return --at_, *this; }
    const_iterator operator--(int) { return const_iterator(sequence_, at_--); }
    const_iterator& operator+=(difference_type n) {
        at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n);
        return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
        return a.at_ == b.at_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
        return a.at_ <=> b.at_;
    }

private:
    const StringSequence* sequence_ = nullptr;
    std::size_t at_ = 0;
};

inline StringSequence::const_iterator StringSequence::begin() const {
    return const_iterator(this, 0);
}
inline StringSequence::const_iterator StringSequence::end() const {
    return const_iterator(this, size());
}

// Upper bound n keeping the contents: slots that remain keep their texts, new slots are empty.
inline void setupperbound(StringSequence& sequence, std::int32_t n) {
    sequence.resize(static_cast<std::size_t>(n) + 1);
}

inline std::int32_t slotcount(const StringSequence& sequence) {
    return static_cast<std::int32_t>(sequence.size());
}

}  // namespace logutil
