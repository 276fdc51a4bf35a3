#pragma once

#include "board_store.h"

// The board store's inner workings that the benchmark reaches; the store
// declares it a friend.
class BoardStoreTestPeer
{
public:
    // What the save delay's end does on the GUI thread: the board's snapshot
    // handed to the writer thread.
    static void write_in_background(BoardStore& store) { store._write_in_background(); }
};
