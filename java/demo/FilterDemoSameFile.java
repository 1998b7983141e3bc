import java.io.File;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * A command line whose output is its input under another name: one line, status 2, before anything
 * is written. A replaced input would be lost, and one written while it is read is read back without
 * end (standard output appended to the input fills the disk).
 */
final class FilterDemoSameFile extends Exception {
    private static final long serialVersionUID = 1L;
    /** Where this system names its descriptors, or null (Windows names none). */
    private static final String DESCRIPTORS = descriptorFolder();

    private FilterDemoSameFile(String input, String output) {
        super(input + ": is also " + output);
    }

    /** Refuses an output that is the input itself (a link or another name for it included). */
    static void refuse(Path input, Path output) throws FilterDemoSameFile {
        if (isSameFile(input, output)) throw new FilterDemoSameFile(input.toString(), "the output " + output);
    }

    /**
     * As {@link #refuse(Path, Path)} for raw mode, where either may be "-": a standard stream of this
     * process is compared by the file it reads or writes, when that is a file. Streams that are not
     * this process's own (a test's) are not compared.
     */
    static void refuseRaw(String inName, InputStream stdin, String outName, OutputStream stdout) throws FilterDemoSameFile {
        boolean ownIn = inName.equals("-") && stdin instanceof FileInputStream && isDescriptor(((FileInputStream) stdin)::getFD, FileDescriptor.in);
        boolean ownOut = outName.equals("-") && stdout instanceof FileOutputStream && isDescriptor(((FileOutputStream) stdout)::getFD, FileDescriptor.out);
        Path input = ownIn ? streamFile(0) : inName.equals("-") ? null : Paths.get(inName);
        Path output = ownOut ? streamFile(1) : outName.equals("-") ? null : Paths.get(outName);
        String inLabel = inName.equals("-") ? "standard input" : inName;
        String outLabel = outName.equals("-") ? "standard output" : "the output " + outName;
        if (input != null && output != null) {
            if (isSameFile(input, output)) throw new FilterDemoSameFile(inLabel, outLabel);
        } else if (DESCRIPTORS == null && ownOut && (ownIn || input != null)) {
            if (sameByLocks(ownIn ? ((FileInputStream) stdin).getChannel() : null, input, ((FileOutputStream) stdout).getChannel())) {
                throw new FilterDemoSameFile(inLabel, outLabel);
            }
        }
    }

    /**
     * Standard input as raw mode reads it: a regular file up to its size now, so that output
     * appended to it on the way (through a pipe) is not read back. Refused when it is a file of the
     * VM's own: standard input was closed, and the VM's first file took its descriptor.
     */
    static InputStream standardInput(InputStream stdin) throws FilterDemoFailure {
        if (!(stdin instanceof FileInputStream) || !isDescriptor(((FileInputStream) stdin)::getFD, FileDescriptor.in)) return stdin;
        Path file = streamFile(0);
        if (file == null) return stdin;
        try {
            Path real = file.toRealPath();
            Path home = Paths.get(System.getProperty("java.home")).toRealPath();
            if (real.startsWith(home)) {
                throw new FilterDemoFailure("standard input", "is closed: the VM opened its own " + home.relativize(real) + " in its place");
            }
            FileChannel channel = ((FileInputStream) stdin).getChannel();
            return FilterDemoPieces.upTo(stdin, channel.size() - channel.position());
        } catch (IOException | RuntimeException cannotTell) {
            // Deleted, or no java.home: read as it comes.
            return stdin;
        }
    }

    private static boolean isSameFile(Path input, Path output) {
        try {
            return Files.exists(output) && Files.isSameFile(input, output);
        } catch (IOException e) {
            // The input or output cannot be read: the reading or writing reports it.
            return false;
        }
    }

    /** A stream's descriptor, which a closed stream no longer has. */
    private interface Descriptor {
        FileDescriptor get() throws IOException;
    }

    private static boolean isDescriptor(Descriptor stream, FileDescriptor descriptor) {
        try {
            return stream.get() == descriptor;
        } catch (IOException closed) {
            return false;
        }
    }

    private static String descriptorFolder() {
        if (File.separatorChar != '/') return null;
        for (String folder : new String[] {"/proc/self/fd", "/dev/fd"}) {
            if (Files.isDirectory(Paths.get(folder))) return folder;
        }
        return null;
    }

    /**
     * The file behind a standard stream when it is a regular file; null for a pipe, a terminal or a
     * device (a terminal as both input and output is no loop), and where descriptors have no names.
     */
    private static Path streamFile(int descriptor) {
        if (DESCRIPTORS == null) return null;
        Path path = Paths.get(DESCRIPTORS, Integer.toString(descriptor));
        return Files.isRegularFile(path) ? path : null;
    }

    /**
     * Windows names no descriptor, but the VM keeps the file locks of all its channels in one table
     * by the file itself (its volume and index), so an exclusive lock on standard output meets a
     * shared one held on the input at once when they are one file. Nothing is written, both locks
     * go at once, and whatever cannot be locked (a pipe, a console) counts as another file.
     */
    private static boolean sameByLocks(FileChannel stdin, Path input, FileChannel stdout) {
        try (FileChannel named = stdin == null ? FileChannel.open(input) : null) {
            FileChannel in = stdin == null ? named : stdin;
            FileLock held = in.tryLock(0, Long.MAX_VALUE, true);
            if (held == null) return false;
            try {
                FileLock other = stdout.tryLock(0, Long.MAX_VALUE, false);
                if (other != null) other.release();
                return false;
            } finally {
                held.release();
            }
        } catch (OverlappingFileLockException same) {
            return true;
        } catch (IOException | RuntimeException cannotTell) {
            return false;
        }
    }
}
