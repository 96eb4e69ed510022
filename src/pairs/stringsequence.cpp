/*
 * Changes to the slots go through owned(), which first gives the sequence a State that no other
 * sequence holds. Slots are copied as raw bytes while the blocks are shared by pointer, so a long
 * text's address stays good in each State that lists its block. A long slot may therefore enter a
 * sequence only once its block has, through store(), adopt() or sharetexts().
 */
#include "pairs/stringsequence.hpp"

#include "runtime/largepages.hpp"

#include <algorithm>
#include <unordered_set>

namespace logutil {

namespace {

constexpr std::size_t firstblock = std::size_t{64} << 10;
constexpr std::size_t largestblock = std::size_t{4} << 20;

// Slots are plain bytes, so the array grows in place where it can, without copying.
TextSlot* resized(TextSlot* slots, std::size_t oldcount, std::size_t newcount) {
    return static_cast<TextSlot*>(
        resizelarge(slots, oldcount * sizeof(TextSlot), newcount * sizeof(TextSlot)));
}

}  // namespace

// The copy's capacity is trimmed to the slots in use, but never to zero, since resizing to zero is
// how the destructor gives the array up.
StringSequence::State::State(const State& other)
    : array(resized(nullptr, 0, std::max<std::size_t>(other.size, 1))),
      size(other.size),
      capacity(std::max<std::size_t>(other.size, 1)),
      blocks(other.blocks) {
    if (other.size > 0) {
        std::memcpy(static_cast<void*>(array), other.array, other.size * sizeof(TextSlot));
    }
}

StringSequence::State::~State() {
    resized(array, capacity, 0);
}

StringSequence::StringSequence(std::initializer_list<std::string_view> texts) {
    reserve(texts.size());
    for (const std::string_view text : texts) {
        push_back(text);
    }
}

// Take pointers into the array only after this call: when the State is shared it switches to a
// copy, and an earlier pointer would still lead to the shared slots.
StringSequence::State& StringSequence::owned() {
    if (!state_) {
        state_ = std::make_shared<State>();
    } else if (state_.use_count() > 1) {
        state_ = std::make_shared<State>(*state_);
    }
    return *state_;
}

void StringSequence::grow(State& state, std::size_t atleast) {
    // Doubling keeps repeated appends cheap: a full 8 becomes 16, while a request for 100 gets 100
    // at once.
    const std::size_t capacity = std::max({atleast, state.capacity * 2, std::size_t{8}});
    state.array = resized(state.array, state.capacity, capacity);
    state.capacity = capacity;
}

void StringSequence::reserve(std::size_t count) {
    State& state = owned();
    if (count > state.capacity) {
        state.array = resized(state.array, state.capacity, count);
        state.capacity = count;
    }
}

void StringSequence::resize(std::size_t count) {
    State& state = owned();
    if (count > state.capacity) {
        grow(state, count);
    }
    // Shrinking leaves old slots in the array, so going from 5 to 2 and back to 5 must blank slots
    // 2 to 4.
    if (count > state.size) {
        std::fill(state.array + state.size, state.array + count, TextSlot());
    }
    state.size = count;
}

TextSlot StringSequence::store(std::string_view text) {
    State& state = owned();
    Block* last = state.blocks.empty() ? nullptr : state.blocks.back().get();
    if (last == nullptr || last->capacity - last->used < text.size()) {
        // After a 64 KiB block next is 128 KiB, so a 40 KiB text that does not fit exceeds a
        // quarter of it and goes in before the last block; a 20 KiB one starts a new last block.
        const std::size_t next =
            last == nullptr ? firstblock : std::min(largestblock, last->capacity * 2);
        auto block = std::make_shared<Block>();
        block->capacity = std::max(next, text.size());
        block->bytes.reset(new char[block->capacity]);
        block->data = block->bytes.get();
        // A text too big for the blocks gets one of its own, and the partly filled block stays
        // the one that the next texts go to.
        if (text.size() > next / 4 && last != nullptr) {
            state.blocks.insert(state.blocks.end() - 1, block);
        } else {
            state.blocks.push_back(block);
        }
        last = block.get();
    }
    char* at = last->data + last->used;
    std::memcpy(at, text.data(), text.size());
    last->used += text.size();
    return TextSlot::pointing(at, text.size());
}

TextSlot StringSequence::adopt(std::string&& text) {
    if (text.size() <= TextSlot::inlinesize) {
        return TextSlot::inlined(text);
    }
    State& state = owned();
    auto block = std::make_shared<Block>();
    block->adopted = std::move(text);
    // Read after the move, since a string may keep its characters inside the string object.
    block->data = block->adopted.data();
    // With no room left over, store() never appends to an adopted string.
    block->used = block->capacity = block->adopted.size();
    // Kept before the last block, which the next short texts still fill.
    state.blocks.insert(state.blocks.empty() ? state.blocks.end() : state.blocks.end() - 1, block);
    return TextSlot::pointing(block->data, block->used);
}

void StringSequence::sharetexts(const StringSequence& other) {
    if (!other.state_ || other.state_->blocks.empty() || other.state_ == state_) {
        return;
    }
    State& state = owned();
    std::unordered_set<const Block*> held;
    for (const auto& block : state.blocks) {
        held.insert(block.get());
    }
    std::vector<std::shared_ptr<Block>> added;
    for (const auto& block : other.state_->blocks) {
        // A block already held is skipped, so sharing twice adds nothing.
        if (held.insert(block.get()).second) {
            added.push_back(block);
        }
    }
    // Own blocks stay last, so that this sequence goes on filling its own.
    state.blocks.insert(state.blocks.begin(), added.begin(), added.end());
}

int comparelongtexts(const TextSlot& a, const TextSlot& b) {
    const std::uint64_t ap = a.prefix();
    const std::uint64_t bp = b.prefix();
    if (ap != bp) {
        return ap < bp ? -1 : 1;
    }
    const int order = a.text().compare(b.text());
    return order == 0 ? 0 : (order < 0 ? -1 : 1);
}

bool operator==(const StringSequence& a, const StringSequence& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Compared as texts, not bytes, because equal long texts may lie at different addresses.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (comparetexts(a.slot(i), b.slot(i)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace logutil
