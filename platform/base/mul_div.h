// MulDiv: number * numerator / denominator through 64 bits, rounded to the
// nearest (halves away from zero) as Win32 computes it; -1 when the
// denominator is 0 or the result does not fit 32 bits. Any thread.
#pragma once

int MulDiv(int number, int numerator, int denominator);
