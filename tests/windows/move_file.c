/* What a Windows process can do to a file another process reads: moves
 * FROM to TO as MoveFileEx does, replacing TO when it exists ("over"), or
 * removes FROM ("delete"). Prints the system's error number when refused.
 * Exit status 0 when done, 1 when refused, 2 on a wrong command line. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv)
{
    BOOL done;
    if (argc == 3 && strcmp(argv[1], "delete") == 0)
        done = DeleteFileA(argv[2]);
    else if (argc == 4 && strcmp(argv[1], "over") == 0)
        done = MoveFileExA(argv[2], argv[3], MOVEFILE_REPLACE_EXISTING);
    else if (argc == 4 && strcmp(argv[1], "away") == 0)
        done = MoveFileExA(argv[2], argv[3], 0);
    else {
        fprintf(stderr, "usage: move_file over FROM TO | away FROM TO | delete FILE\n");
        return 2;
    }
    if (!done) {
        printf("refused: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    return 0;
}
