import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Set;

/**
 * A native library as its file says: ELF or PE, its machine number, whether 64-bit, and its
 * sections' names and contents, from the section header table and its string table, or the PE
 * section table, where a name longer than 8 bytes is "/N", an offset into the COFF string table
 * after the symbol table. Read here rather than by objdump, as the host lacks the other targets'
 * binutils.
 */
final class LibraryFile {
    enum Format { ELF, PE }

    final Format format;
    final ByteOrder order;
    /** The ELF e_machine or the PE Machine field: platforms.tsv's machine column. */
    final int machine;
    /** ELF class 2, or a PE32+ optional header. */
    final boolean wide;
    private final Map<String, int[]> sections = new LinkedHashMap<>();
    private final ByteBuffer file;

    private LibraryFile(byte[] bytes) {
        ByteBuffer buffer = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
        if (bytes.length >= 16 && buffer.getInt(0) == 0x464C457F) {
            format = Format.ELF;
            order = bytes[5] == 2 ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN;
            file = buffer.order(order);
            machine = file.getShort(18) & 0xFFFF;
            wide = bytes[4] == 2;
            readElf();
        } else if (bytes.length >= 0x40 && buffer.getShort(0) == 0x5A4D) {
            format = Format.PE;
            order = ByteOrder.LITTLE_ENDIAN;
            file = buffer;
            int pe = file.getInt(0x3C);
            if (file.getInt(pe) != 0x00004550) throw new IllegalArgumentException("no PE signature");
            machine = file.getShort(pe + 4) & 0xFFFF;
            wide = (file.getShort(pe + 24) & 0xFFFF) == 0x20B;
            readPe(pe + 4);
        } else {
            throw new IllegalArgumentException("neither ELF nor PE");
        }
    }

    static LibraryFile of(byte[] bytes) {
        return new LibraryFile(bytes);
    }

    private void readElf() {
        long tableOffset = wide ? file.getLong(0x28) : file.getInt(0x20) & 0xFFFFFFFFL;
        int entrySize = file.getShort(wide ? 0x3A : 0x2E) & 0xFFFF;
        int count = file.getShort(wide ? 0x3C : 0x30) & 0xFFFF;
        int names = file.getShort(wide ? 0x3E : 0x32) & 0xFFFF;
        int[][] headers = new int[count][];
        for (int i = 0; i < count; i++) {
            int header = Math.toIntExact(tableOffset + (long) i * entrySize);
            int type = file.getInt(header + 4);
            long offset = wide ? file.getLong(header + 24) : file.getInt(header + 16) & 0xFFFFFFFFL;
            long size = wide ? file.getLong(header + 32) : file.getInt(header + 20) & 0xFFFFFFFFL;
            // SHT_NOBITS: a place in memory, nothing in the file.
            headers[i] = new int[] {file.getInt(header), Math.toIntExact(offset), type == 8 ? 0 : Math.toIntExact(size)};
        }
        int strings = headers[names][1];
        for (int[] header : headers) {
            sections.put(string(strings + header[0], Integer.MAX_VALUE), new int[] {header[1], header[2]});
        }
    }

    private void readPe(int coff) {
        int count = file.getShort(coff + 2) & 0xFFFF;
        int symbols = file.getInt(coff + 8);
        int symbolCount = file.getInt(coff + 12);
        int table = coff + 20 + (file.getShort(coff + 16) & 0xFFFF);
        int strings = symbols + symbolCount * 18;
        for (int i = 0; i < count; i++) {
            int header = table + i * 40;
            String name = string(header, 8);
            if (name.startsWith("/")) name = string(strings + Integer.parseInt(name.substring(1)), Integer.MAX_VALUE);
            int virtualSize = file.getInt(header + 8);
            int rawSize = file.getInt(header + 16);
            // The raw data is padded to the file alignment; the virtual size is what it holds.
            int size = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
            sections.put(name, new int[] {file.getInt(header + 20), size});
        }
    }

    private String string(int offset, int limit) {
        int end = offset;
        while (end < file.limit() && end - offset < limit && file.get(end) != 0) end++;
        byte[] bytes = new byte[end - offset];
        file.duplicate().position(offset).get(bytes);
        return new String(bytes, StandardCharsets.ISO_8859_1);
    }

    Set<String> sectionNames() {
        return sections.keySet();
    }

    /** A section's bytes, or null where the file has no section of that name. */
    byte[] contents(String name) {
        int[] section = sections.get(name);
        if (section == null) return null;
        byte[] bytes = new byte[section[1]];
        file.duplicate().position(section[0]).get(bytes);
        return bytes;
    }
}
