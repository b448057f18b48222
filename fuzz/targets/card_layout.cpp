// A card's raw sectors: the partition entry, the boot sector, the layout
// and the FAT digest check; the formatter's look for a partition table. The
// input is the card image.
#include "fuzz/fuzz_support.h"
#include "tools/RawCardReader.h"
#include "tools/VolumeTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path
        = fuzz::write_input("card.img", { reinterpret_cast<const char*>(data), size }).string();
    tools::CardDevice device;
    if (!tools::OpenCardDevice(path, &device))
        fuzz::fail("the input file cannot be opened");
    tools::PartitionEntry entry;
    tools::Fat32BootSector boot;
    tools::CardLayout layout;
    tools::ReadCardLayout(device, &entry, &boot, &layout, size > 0 && (data[0] & 1));
    if (layout.pbrOffset * device.bytes_per_sector > size)
        fuzz::fail("the layout starts beyond the card");
    if (layout.clusterSize != 0)
        tools::CompareFatDigest(device, layout);
    tools::CloseCardDevice(&device);
    const tools::PartitionTable table = tools::VolumeTarget::image(path).partition_table();
    if (table.partitions < -1 || (table.style == tools::PartitionStyle::mbr && table.partitions > 4)
        || (table.style == tools::PartitionStyle::raw && table.partitions != 0))
        fuzz::fail("a partition table of impossible size");
    return 0;
}
