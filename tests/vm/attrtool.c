/* What the virtual machine's tests need and busybox lacks: extended
 * attributes written and read as raw bytes, and the attribute word of the
 * FAT and exFAT drivers. Linked statically, so it runs in the guest as it
 * stands.
 *
 *   attrtool set PATH NAME HEX      setxattr(PATH, NAME, the bytes of HEX)
 *   attrtool get PATH NAME          the value of NAME, as hex digits
 *   attrtool fatset PATH HEX        FAT_IOCTL_SET_ATTRIBUTES, a 32-bit word
 *   attrtool fatget PATH            FAT_IOCTL_GET_ATTRIBUTES, as 0xHH
 *
 * HEX is a string of hex digit pairs, the bytes in the order written
 * (set), or a number (fatset). Exits 0 on success; otherwise says why on
 * standard error and exits 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

static int fail(const char *what, const char *path) {
  fprintf(stderr, "attrtool: %s %s: %s\n", what, path, strerror(errno));
  return 1;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The bytes of a string of hex digit pairs; -1 when it is not one. */
static int parse_bytes(const char *hex, unsigned char *out, size_t room) {
  size_t length = strlen(hex);
  if (length % 2 != 0 || length / 2 > room) return -1;
  for (size_t i = 0; i < length / 2; ++i) {
    int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return -1;
    out[i] = (unsigned char)(high * 16 + low);
  }
  return (int)(length / 2);
}

/* The FAT drivers take the ioctl on a descriptor that may be read. */
static int open_entry(const char *path) {
  return open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

int main(int argc, char **argv) {
  if (argc == 5 && strcmp(argv[1], "set") == 0) {
    unsigned char value[256];
    int size = parse_bytes(argv[4], value, sizeof value);
    if (size < 0) {
      fprintf(stderr, "attrtool: not hex digit pairs: %s\n", argv[4]);
      return 1;
    }
    if (setxattr(argv[2], argv[3], value, (size_t)size, 0) != 0) return fail("setxattr", argv[2]);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "get") == 0) {
    unsigned char value[65536];
    ssize_t size = getxattr(argv[2], argv[3], value, sizeof value);
    if (size < 0) return fail("getxattr", argv[2]);
    for (ssize_t i = 0; i < size; ++i) printf("%02x", value[i]);
    printf("\n");
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "fatset") == 0) {
    char *end;
    unsigned long word = strtoul(argv[3], &end, 0);
    if (*argv[3] == '\0' || *end != '\0' || word > 0xFFFFFFFFul) {
      fprintf(stderr, "attrtool: not a number: %s\n", argv[3]);
      return 1;
    }
    uint32_t attributes = (uint32_t)word;
    int fd = open_entry(argv[2]);
    if (fd < 0) return fail("open", argv[2]);
    if (ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return fail("FAT_IOCTL_SET_ATTRIBUTES", argv[2]);
    }
    close(fd);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "fatget") == 0) {
    uint32_t attributes = 0;
    int fd = open_entry(argv[2]);
    if (fd < 0) return fail("open", argv[2]);
    if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return fail("FAT_IOCTL_GET_ATTRIBUTES", argv[2]);
    }
    close(fd);
    printf("0x%02x\n", (unsigned)attributes);
    return 0;
  }
  fprintf(stderr,
          "usage: attrtool set PATH NAME HEX | get PATH NAME | fatset PATH HEX | fatget PATH\n");
  return 2;
}
