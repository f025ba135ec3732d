/* The floor of one command from a shell: a bare C program that opens the
 * board's hidraw node, writes one command, polls for the answer, reads it and
 * exits. Exit status 0 when an answer of eight bytes came.
 *   bare-exchange NODE */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv) {
    unsigned char report[9] = {0, 13, 255, 255, 255, 255, 255, 255, 255}; /* Read Port B */
    unsigned char answer[8];
    struct pollfd p;
    int fd;
    if (argc != 2) return 2;
    fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 3;
    if (write(fd, report, sizeof report) != (ssize_t)sizeof report) return 4;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, 6000) != 1) return 4;
    if (read(fd, answer, sizeof answer) != (ssize_t)sizeof answer) return 4;
    close(fd);
    return 0;
}
