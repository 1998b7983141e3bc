import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.SecureRandom;
import java.util.Arrays;
import java.util.Objects;
import java.util.Set;

/**
 * A private copy of the library, in a new owner-only folder; closing it deletes what the OS lets
 * go of. It is handed out only as checked right after writing, and loading it right then leaves no
 * one room to swap in another library between the copying and {@code System.load}. From the
 * folder's making until its removal this VM holds the lock of its lock file, which tells other VMs'
 * scans that the copy is in use (on Windows, where a loaded DLL stays, until the VM ends).
 */
final class PelsamorviqueCopy implements AutoCloseable {
    private static final SecureRandom RANDOM = new SecureRandom();
    /** r-x------: no one else reads it, and not even its owner changes it by mistake. */
    private static final Set<PosixFilePermission> LIBRARY_MODE = PosixFilePermissions.fromString("r-x------");

    private final Path directory;
    private final Path library;
    private final Path lockFile;
    /** Open, and its file locked, for as long as the folder may be in use. */
    private FileChannel lock;
    /** As made: what the folder and the file must still be when the library is loaded. */
    private BasicFileAttributes directoryAsMade;
    private BasicFileAttributes libraryAsWritten;
    private UserPrincipal owner;

    private PelsamorviqueCopy(Path directory, Path library) {
        this.directory = directory;
        this.library = library;
        this.lockFile = directory.resolve(PelsamorviqueCopyName.LOCK_FILE);
    }

    /**
     * Writes {@code library} as {@code fileName} into a new owner-only folder in {@code folder}, a
     * real path that {@link PelsamorviqueFolders#checkedFolder} has passed, and checks it; on any
     * failure nothing is left behind.
     */
    static PelsamorviqueCopy extract(byte[] library, Path folder, String fileName) throws IOException {
        String prefix = PelsamorviqueCopyName.prefixFor(PelsamorviqueProcesses.currentPid());
        Path directory = newFolder(folder, prefix);
        PelsamorviqueCopy copy = new PelsamorviqueCopy(directory, directory.resolve(fileName));
        try {
            copy.recordFolder();
            Files.write(copy.library, library, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
            // Read and run by its owner alone, whatever the umask left of it.
            if (PelsamorviqueFolders.hasUnixModes(copy.library)) Files.setPosixFilePermissions(copy.library, LIBRARY_MODE);
            // What is loaded must be what was written: a full disk or a failing one may keep less.
            if (!Arrays.equals(library, Files.readAllBytes(copy.library))) {
                throw new IOException(copy.library + " does not hold what was written to it");
            }
            copy.libraryAsWritten = Files.readAttributes(copy.library, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            copy.verify();
        } catch (IOException | RuntimeException e) {
            copy.close();
            throw e;
        }
        return copy;
    }

    /**
     * Not by Files.createTempDirectory, whose helper class reads java.io.tmpdir once for the whole
     * VM and fails for good where that names no usable path: the cache folder must still work then.
     */
    private static Path newFolder(Path folder, String prefix) throws IOException {
        for (int attempt = 1; ; attempt++) {
            Path directory = folder.resolve(prefix + Long.toUnsignedString(RANDOM.nextLong()));
            try {
                return Files.createDirectory(directory, PelsamorviqueFolders.ownerOnly(folder));
            } catch (FileAlreadyExistsException taken) {
                if (attempt == 100) throw taken;
            }
        }
    }

    Path directory() {
        return directory;
    }

    Path library() {
        return library;
    }

    UserPrincipal owner() {
        return owner;
    }

    /**
     * Right after making the folder: its lock taken, owner-only whatever the umask took away, and
     * remembered. The lock file readable by its owner whatever the umask, for a later scan to lock.
     */
    private void recordFolder() throws IOException {
        lock = PelsamorviqueProcesses.createLocked(lockFile);
        if (PelsamorviqueFolders.hasUnixModes(directory)) {
            Files.setPosixFilePermissions(lockFile, PosixFilePermissions.fromString("rw-------"));
            Files.setPosixFilePermissions(directory, PelsamorviqueFolders.OWNER_ONLY);
        }
        directoryAsMade = Files.readAttributes(directory, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        owner = Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS);
    }

    /** The folder and the library are still the ones made: the same files, the same owner, the folder owner-only. */
    void verify() throws IOException {
        BasicFileAttributes folder = Files.readAttributes(directory, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        BasicFileAttributes file = Files.readAttributes(library, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        String changed = null;
        if (!folder.isDirectory() || !Objects.equals(folder.fileKey(), directoryAsMade.fileKey())) {
            changed = "the folder was replaced";
        } else if (!file.isRegularFile() || !Objects.equals(file.fileKey(), libraryAsWritten.fileKey())) {
            changed = "the library was replaced";
        } else if (!owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))
                || !owner.equals(Files.getOwner(library, LinkOption.NOFOLLOW_LINKS))) {
            changed = "its owner is no longer " + owner.getName();
        } else if (PelsamorviqueFolders.hasUnixModes(directory)
                && !PelsamorviqueFolders.OWNER_ONLY.equals(Files.getPosixFilePermissions(directory, LinkOption.NOFOLLOW_LINKS))) {
            changed = "the folder is no longer rwx------";
        }
        if (changed != null) throw new IOException(directory + " is not the folder made for the copy: " + changed);
    }

    /**
     * Each deletion tried on its own. The lock and its file go only with the library: a DLL that
     * Windows keeps stays locked until the VM ends, for a later start to remove.
     */
    @Override
    public void close() {
        boolean libraryGone;
        try {
            Files.deleteIfExists(library);
            libraryGone = true;
        } catch (IOException notDeleted) {
            // As when the path is too long to delete even a file that was never written.
            libraryGone = !holdsLibrary();
        }
        if (!libraryGone) return;
        try {
            Files.deleteIfExists(lockFile);
        } catch (IOException leftForAScan) {
            // Unlocked once this VM ends: a later scan removes it.
        }
        PelsamorviqueProcesses.closeQuietly(lock);
        try {
            Files.deleteIfExists(directory);
        } catch (IOException leftForAScan) {
            // Not empty, or no longer ours to delete.
        }
    }

    private boolean holdsLibrary() {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(directory)) {
            for (Path entry : entries) {
                if (entry.getFileName().equals(library.getFileName())) return true;
            }
            return false;
        } catch (IOException | RuntimeException cannotTell) {
            return true;
        }
    }
}
