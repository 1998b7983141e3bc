import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The private copy: its own owner-only folder, gone when closed, and refused once changed. */
class PelsamorviqueCopyTest {
    static final String LIBRARY_FILE = System.mapLibraryName("Quendralasvimotek");

    @TempDir
    Path tmp;

    static URL libraryInTheJar() {
        String platform = PelsamorviquePlatform.name(System.getProperty("os.name"), System.getProperty("os.arch"));
        URL url = PelsamorviqueLoader.class.getResource("/native/" + platform + "/" + LIBRARY_FILE);
        assertTrue(url != null && url.getProtocol().equals("jar"), "the jar's library for " + platform + ": " + url);
        return url;
    }

    static byte[] libraryBytes() throws IOException {
        try (InputStream in = libraryInTheJar().openStream()) {
            return in.readAllBytes();
        }
    }

    @Test
    void eachCopyGetsANewOwnerOnlyDirectoryThatClosingRemoves() throws IOException {
        byte[] expected = libraryBytes();
        PelsamorviqueCopy first = PelsamorviqueCopy.extract(expected, tmp, LIBRARY_FILE);
        PelsamorviqueCopy second = PelsamorviqueCopy.extract(expected, tmp, LIBRARY_FILE);
        assertNotEquals(first.directory(), second.directory());
        for (PelsamorviqueCopy copy : List.of(first, second)) {
            assertEquals(tmp, copy.directory().getParent());
            assertEquals(ProcessHandle.current().pid(), PelsamorviqueCopyName.pidOf(copy.directory().getFileName().toString()),
                    copy.directory().toString());
            assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy.directory())));
            assertEquals("r-x------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy.library())));
            assertEquals(copy.directory().resolve(LIBRARY_FILE), copy.library());
            assertArrayEquals(expected, Files.readAllBytes(copy.library()));
        }
        first.close();
        second.close();
        try (var left = Files.list(tmp)) {
            assertEquals(List.of(), left.collect(Collectors.toList()));
        }
    }

    /** The folder goes even when the library cannot be deleted, as when its name is too long to write or delete at all. */
    @Test
    void aCopyThatFailsLeavesNoFolderEvenWhereTheLibraryCannotBeDeleted() throws IOException {
        assertThrows(IOException.class, () -> PelsamorviqueCopy.extract(libraryBytes(), tmp, "x".repeat(300)).close());
        assertEquals(List.of(), Fixtures.entries(tmp));
    }

    interface Tampering {
        void apply(PelsamorviqueCopy copy) throws IOException;
    }

    static Stream<Arguments> tamperings() {
        return Stream.of(
                Arguments.of("the folder swapped for another holding the same bytes", (Tampering) copy -> {
                    Path aside = Files.move(copy.directory(), copy.directory().resolveSibling("aside"));
                    Files.createDirectory(copy.directory(), PosixFilePermissions.asFileAttribute(
                            PosixFilePermissions.fromString("rwx------")));
                    Files.copy(aside.resolve(LIBRARY_FILE), copy.library());
                }, "the folder was replaced"),
                Arguments.of("the library renamed over by another file", (Tampering) copy -> {
                    Path other = Files.copy(copy.library(), copy.directory().resolve("other"));
                    Files.move(other, copy.library(), StandardCopyOption.REPLACE_EXISTING);
                }, "the library was replaced"),
                Arguments.of("the library swapped for a link to it", (Tampering) copy -> {
                    Path real = Files.move(copy.library(), copy.directory().resolve("real"));
                    Files.createSymbolicLink(copy.library(), real);
                }, "the library was replaced"),
                Arguments.of("the folder opened to the group", (Tampering) copy -> Files.setPosixFilePermissions(
                        copy.directory(), PosixFilePermissions.fromString("rwxrwx---")), "the folder is no longer rwx------"));
    }

    /** What the loader checks after writing and right before loading: the folder and file it made, as made. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("tamperings")
    void aCopyChangedAfterWritingIsNotLoaded(String name, Tampering tampering, String reason) throws IOException {
        assumeTrue(FileSystems.getDefault().supportedFileAttributeViews().contains("posix"), "modes and file keys of a Unix file system");
        PelsamorviqueCopy copy = PelsamorviqueCopy.extract(libraryBytes(), tmp, LIBRARY_FILE);
        copy.verify();
        tampering.apply(copy);
        IOException refused = assertThrows(IOException.class, copy::verify);
        assertEquals(copy.directory() + " is not the folder made for the copy: " + reason, refused.getMessage());
    }
}
