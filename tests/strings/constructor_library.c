/* Leaves a marker file when its constructor runs: proof that a library was executed. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void leave_marker(void)
{
    const char* path = getenv("ROVANA_CONSTRUCTOR_MARKER");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f)
        fclose(f);
}
