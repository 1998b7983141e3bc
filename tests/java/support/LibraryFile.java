import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * A native library as its file says: ELF, PE or Mach-O, its machine number, whether 64-bit, and its
 * sections' names and contents, from the section header table and its string table, or the PE
 * section table, where a name longer than 8 bytes is "/N", an offset into the COFF string table
 * after the symbol table, or the Mach-O segments' sections (named SEGMENT,section). Read here rather
 * than by objdump, as the host lacks the other targets' binutils.
 */
final class LibraryFile {
    enum Format { ELF, PE, MACHO }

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
            macho = null;
            readElf();
        } else if (bytes.length >= 0x40 && buffer.getShort(0) == 0x5A4D) {
            format = Format.PE;
            order = ByteOrder.LITTLE_ENDIAN;
            file = buffer;
            int pe = file.getInt(0x3C);
            if (file.getInt(pe) != 0x00004550) throw new IllegalArgumentException("no PE signature");
            machine = file.getShort(pe + 4) & 0xFFFF;
            wide = (file.getShort(pe + 24) & 0xFFFF) == 0x20B;
            macho = null;
            readPe(pe + 4);
        } else if (bytes.length >= 32 && buffer.getInt(0) == 0xFEEDFACF) {
            format = Format.MACHO;
            order = ByteOrder.LITTLE_ENDIAN;
            file = buffer;
            machine = file.getInt(4);
            wide = true;
            macho = new MachO();
        } else {
            throw new IllegalArgumentException("neither ELF nor PE nor 64-bit Mach-O");
        }
    }

    /** What a Mach-O file's load commands say; null for the other formats. */
    final MachO macho;

    /** A 64-bit little-endian Mach-O file's load commands, as macOS's loader and kernel read them. */
    final class MachO {
        static final int LC_SEGMENT_64 = 0x19;
        static final int LC_SYMTAB = 0x2;
        static final int LC_ID_DYLIB = 0xd;
        static final int LC_CODE_SIGNATURE = 0x1d;
        static final int LC_BUILD_VERSION = 0x32;
        static final int LC_DYLD_INFO_ONLY = 0x80000022;
        static final int LC_DYLD_CHAINED_FIXUPS = 0x80000034;

        final int fileType;
        /** Every load command's cmd, in order. */
        final List<Integer> commands = new ArrayList<>();
        /** LC_LOAD_DYLIB and its kin (weak, re-export, lazy, upward): the libraries it loads. */
        final List<String> loads = new ArrayList<>();
        String installName;
        /** LC_BUILD_VERSION's minos as x.y.z, or null. */
        String minimumVersion;
        /** Defined external symbols, from the symbol table. */
        final List<String> exports = new ArrayList<>();
        /** LC_UUID's 16 bytes as hex, or null. */
        String uuid;
        private int signatureOffset = -1;
        private int signatureSize;

        private MachO() {
            fileType = file.getInt(12);
            int count = file.getInt(16);
            int command = 32;
            for (int i = 0; i < count; i++) {
                int cmd = file.getInt(command);
                int size = file.getInt(command + 4);
                commands.add(cmd);
                switch (cmd & 0x7FFFFFFF) {
                    case 0xc: case 0x18: case 0x1f: case 0x20: case 0x23: // LOAD, WEAK, REEXPORT, LAZY, UPWARD
                        loads.add(string(command + file.getInt(command + 8), size));
                        break;
                    case LC_ID_DYLIB:
                        installName = string(command + file.getInt(command + 8), size);
                        break;
                    case LC_BUILD_VERSION:
                        int minos = file.getInt(command + 12);
                        minimumVersion = (minos >>> 16) + "." + ((minos >>> 8) & 0xFF) + "." + (minos & 0xFF);
                        break;
                    case 0x1b: // LC_UUID
                        StringBuilder hex = new StringBuilder();
                        for (int b = 0; b < 16; b++) hex.append(String.format("%02x", file.get(command + 8 + b)));
                        uuid = hex.toString();
                        break;
                    case LC_SEGMENT_64 & 0x7FFFFFFF:
                        readSegment(command);
                        break;
                    case LC_SYMTAB:
                        readSymbols(file.getInt(command + 8), file.getInt(command + 12), file.getInt(command + 16));
                        break;
                    case LC_CODE_SIGNATURE:
                        signatureOffset = file.getInt(command + 8);
                        signatureSize = file.getInt(command + 12);
                        break;
                    default:
                        break;
                }
                command += size;
            }
        }

        private void readSegment(int command) {
            String segment = string(command + 8, 16);
            int count = file.getInt(command + 64);
            for (int i = 0; i < count; i++) {
                int section = command + 72 + i * 80;
                long size = file.getLong(section + 40);
                int type = file.getInt(section + 64) & 0xFF;
                // Zero-fill sections take memory, not file space.
                boolean zeroFill = type == 0x1 || type == 0xc || type == 0x12;
                sections.put(segment + "," + string(section, 16),
                        new int[] {file.getInt(section + 48), zeroFill ? 0 : Math.toIntExact(size)});
            }
        }

        private void readSymbols(int symbols, int count, int strings) {
            for (int i = 0; i < count; i++) {
                int entry = symbols + i * 16;
                int type = file.get(entry + 4) & 0xFF;
                // N_EXT, N_SECT and no debugging entry: defined here, seen outside.
                if ((type & 0xE0) == 0 && (type & 0x01) != 0 && (type & 0x0E) == 0x0E) {
                    exports.add(string(strings + file.getInt(entry), Integer.MAX_VALUE));
                }
            }
        }

        boolean has(int command) {
            return commands.contains(command);
        }

        /**
         * What is wrong with the code signature, as macOS's kernel would check each page it maps:
         * the CodeDirectory's SHA-256 hash of every page up to its code limit, which must be where
         * the signature begins; empty when all match, "unsigned" without LC_CODE_SIGNATURE.
         */
        List<String> signatureProblems() {
            List<String> problems = new ArrayList<>();
            if (signatureOffset < 0) {
                problems.add("unsigned");
                return problems;
            }
            ByteBuffer blob = file.duplicate().order(ByteOrder.BIG_ENDIAN); // signatures are big-endian
            if (blob.getInt(signatureOffset) != 0xFADE0CC0) {
                problems.add("no embedded signature at " + signatureOffset);
                return problems;
            }
            int directory = -1;
            int count = blob.getInt(signatureOffset + 8);
            for (int i = 0; i < count; i++) {
                int index = signatureOffset + 12 + i * 8;
                if (blob.getInt(index) == 0) directory = signatureOffset + blob.getInt(index + 4); // CSSLOT_CODEDIRECTORY
            }
            if (directory < 0 || blob.getInt(directory) != 0xFADE0C02) {
                problems.add("no CodeDirectory");
                return problems;
            }
            int hashOffset = blob.getInt(directory + 16);
            int codeSlots = blob.getInt(directory + 28);
            long codeLimit = blob.getInt(directory + 32) & 0xFFFFFFFFL;
            int hashSize = blob.get(directory + 36) & 0xFF;
            int hashType = blob.get(directory + 37) & 0xFF;
            int pageSize = 1 << (blob.get(directory + 39) & 0xFF);
            if (hashType != 2 || hashSize != 32) problems.add("hash type " + hashType + ", not SHA-256");
            if (codeLimit != signatureOffset) problems.add("code limit " + codeLimit + ", not the signature's start " + signatureOffset);
            if ((long) codeSlots * pageSize < codeLimit || (long) (codeSlots - 1) * pageSize >= codeLimit) {
                problems.add(codeSlots + " pages of " + pageSize + " for a code limit of " + codeLimit);
            }
            if (!problems.isEmpty()) return problems;
            MessageDigest sha256;
            try {
                sha256 = MessageDigest.getInstance("SHA-256");
            } catch (NoSuchAlgorithmException e) {
                throw new AssertionError(e);
            }
            for (int page = 0; page < codeSlots; page++) {
                int start = page * pageSize;
                int end = (int) Math.min(codeLimit, (long) start + pageSize);
                byte[] bytes = new byte[end - start];
                file.duplicate().position(start).get(bytes);
                byte[] expected = new byte[hashSize];
                blob.duplicate().position(directory + hashOffset + page * hashSize).get(expected);
                if (!Arrays.equals(sha256.digest(bytes), expected)) problems.add("page " + page + " (bytes " + start + "-" + end + ") does not match its hash");
            }
            return problems;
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
            peSections.add(new int[] {file.getInt(header + 12), virtualSize, file.getInt(header + 20), rawSize,
                    file.getInt(header + 36)});
            peSectionNames.add(name);
        }
    }

    /** Each PE section's RVA, virtual size, raw offset, raw size and characteristics, in table order. */
    private final List<int[]> peSections = new ArrayList<>();
    private final List<String> peSectionNames = new ArrayList<>();

    /** What a PE file's headers and directories say, as the Windows loader reads them. */
    final class Pe {
        private final int optional;

        Pe() {
            if (format != Format.PE) throw new IllegalStateException(format + " is no PE file");
            optional = file.getInt(0x3C) + 24;
        }

        /** MajorOperatingSystemVersion.Minor and MajorSubsystemVersion.Minor. */
        String osVersion() {
            return (file.getShort(optional + 40) & 0xFFFF) + "." + (file.getShort(optional + 42) & 0xFFFF);
        }

        String subsystemVersion() {
            return (file.getShort(optional + 48) & 0xFFFF) + "." + (file.getShort(optional + 50) & 0xFFFF);
        }

        int dllCharacteristics() {
            return file.getShort(optional + 70) & 0xFFFF;
        }

        /** The sections both writable and executable (IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE). */
        List<String> writableAndExecutable() {
            List<String> names = new ArrayList<>();
            for (int i = 0; i < peSections.size(); i++) {
                int flags = peSections.get(i)[4];
                if ((flags & 0x80000000) != 0 && (flags & 0x20000000) != 0) names.add(peSectionNames.get(i));
            }
            return names;
        }

        /** The file offset of an RVA, or -1 where no section's raw data holds it. */
        int offsetOf(int rva) {
            for (int[] section : peSections) {
                if (rva >= section[0] && rva - section[0] < Math.min(section[1], section[3])) return section[2] + rva - section[0];
            }
            return -1;
        }

        private int directory(int index) {
            // Data directories follow the 112-byte PE32+ fields (96 in PE32).
            return optional + (wide ? 112 : 96) + 8 * index;
        }

        /** The export table's names. */
        List<String> exports() {
            List<String> names = new ArrayList<>();
            int table = offsetOf(file.getInt(directory(0)));
            if (table < 0) return names;
            int count = file.getInt(table + 24);
            int pointers = offsetOf(file.getInt(table + 32));
            for (int i = 0; i < count; i++) names.add(string(offsetOf(file.getInt(pointers + 4 * i)), 4096));
            return names;
        }

        /** The DLLs of the import table, in its order. */
        List<String> imports() {
            List<String> names = new ArrayList<>();
            int descriptor = offsetOf(file.getInt(directory(1)));
            for (; descriptor >= 0 && file.getInt(descriptor + 12) != 0; descriptor += 20) {
                names.add(string(offsetOf(file.getInt(descriptor + 12)), 4096));
            }
            return names;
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

    /** Where a section's bytes start in the file, or -1 where the file has no section of that name. */
    int offset(String name) {
        int[] section = sections.get(name);
        return section == null ? -1 : section[0];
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
