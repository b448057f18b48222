// What the skinned list asks its owner view while it paints: the index of the
// row that is playing (-1 when none). The main view implements it; skin/ does
// not know the view itself. UI thread.
#pragma once

class PlayingRowSource {
public:
    virtual int GetPlayingRow() const = 0;

protected:
    ~PlayingRowSource() = default;
};
