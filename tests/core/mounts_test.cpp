#include "core/mounts.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

TEST(MountTable, PlacesAPathWithinTheFileSystemOfTheMountThatHoldsIt) {
  // The root file system, a second disk, a folder of the first bound
  // elsewhere (with a space, escaped), and a mount over the second disk.
  const auto table = MountTable::parse(
      "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "21 20 8:2 / /srv/disk rw - ext4 /dev/sda2 rw\n"
      "22 20 8:1 /home/u/my\\040data /mnt/bound rw - ext4 /dev/sda1 rw\n"
      "broken line\n"
      "23 21 0:30 / /srv/disk rw - tmpfs tmpfs rw\n");
  const struct {
    const char* real;
    const char* device;
    const char* path;
  } cases[] = {
      {"/", "8:1", "/"},
      {"/home/u/my data/media", "8:1", "/home/u/my data/media"},
      {"/mnt/bound", "8:1", "/home/u/my data"},
      {"/mnt/bound/media/p1", "8:1", "/home/u/my data/media/p1"},
      {"/mnt/boundless", "8:1", "/mnt/boundless"},
      {"/srv/disk/x", "0:30", "/x"},
  };
  for (const auto& c : cases) {
    auto place = table.place_of(c.real);
    ASSERT_TRUE(place) << c.real;
    EXPECT_EQ(place->device, c.device) << c.real;
    EXPECT_EQ(place->path, fs::path(c.path)) << c.real;
  }
  EXPECT_FALSE(MountTable::parse("").place_of("/home"));
}

}  // namespace
}  // namespace vistora
