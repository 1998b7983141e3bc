package com.example.imaging;

import java.io.IOException;
import java.util.Collections;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.FSDataOutputStream;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.SparkConf;
import org.apache.spark.SparkEnv;
import org.apache.spark.api.java.JavaSparkContext;
import org.apache.spark.input.PortableDataStream;
import scala.Tuple2;

/**
 * Filters every file under a folder on the executors, each file's bytes as one array, and writes
 * each result under the output folder with the file's relative name. Folders are any the cluster's
 * Hadoop file systems reach (file:, hdfs:, s3a:, ...); a local folder must be the same on every host.
 *
 * <pre>FilterFiles INPUT_FOLDER OUTPUT_FOLDER</pre>
 *
 * Prints the number of files and bytes, and how many files each executor filtered, with the time
 * its tasks spent reading, filtering and writing (summed over its cores).
 */
public final class FilterFiles {
    private FilterFiles() {}

    public static void main(String[] args) throws IOException {
        if (args.length != 2) {
            System.err.println("usage: FilterFiles INPUT_FOLDER OUTPUT_FOLDER");
            System.exit(2);
        }
        try (JavaSparkContext spark = new JavaSparkContext(new SparkConf().setAppName("FilterFiles"))) {
            Configuration hadoop = spark.hadoopConfiguration();
            // Files in subfolders too, each under its relative name.
            hadoop.setBoolean("mapreduce.input.fileinputformat.input.dir.recursive", true);
            String input = qualified(args[0], hadoop);
            String output = qualified(args[1], hadoop);
            // Several partitions per core, so that a core that drew the larger files does not keep the
            // others waiting at the end. binaryFiles sizes partitions as if each file were 4 MiB
            // longer (spark.files.openCostInBytes), then fills them with the files' own bytes: 8 per
            // core makes two or three per core of files some MiB long.
            List<Tuple2<String, long[]>> parts = spark.binaryFiles(input, 8 * spark.defaultParallelism())
                    .mapPartitions(files -> filterAll(files, input, output))
                    .collect();
            // An executor may have run several partitions.
            Map<String, long[]> byExecutor = new TreeMap<>();
            long files = 0;
            long bytes = 0;
            for (Tuple2<String, long[]> part : parts) {
                long[] sum = byExecutor.computeIfAbsent(part._1(), id -> new long[PART_FIELDS]);
                for (int i = 0; i < PART_FIELDS; i++) sum[i] += part._2()[i];
                files += part._2()[0];
                bytes += part._2()[1];
            }
            System.out.println("FilterFiles: " + files + " files, " + bytes + " bytes");
            for (Map.Entry<String, long[]> executor : byExecutor.entrySet()) {
                long[] sum = executor.getValue();
                System.out.printf(Locale.ROOT, "FilterFiles: executor %s filtered %d files, %d bytes (read %.2f s, filter %.2f s,"
                        + " write %.2f s)%n", executor.getKey(), sum[0], sum[1], sum[2] / 1e9, sum[3] / 1e9, sum[4] / 1e9);
            }
        }
    }

    /** Files, bytes, and nanoseconds reading, filtering and writing. */
    private static final int PART_FIELDS = 5;

    /** Runs on an executor: filters one partition's files, returns its executor and counts. */
    private static Iterator<Tuple2<String, long[]>> filterAll(Iterator<Tuple2<String, PortableDataStream>> files,
            String input, String output) throws IOException {
        Configuration hadoop = new Configuration();
        long[] counts = new long[PART_FIELDS];
        while (files.hasNext()) {
            Tuple2<String, PortableDataStream> file = files.next();
            long start = System.nanoTime();
            byte[] samples = file._2().toArray();
            long read = System.nanoTime();
            byte[] filtered = Filter.filterImage(samples);
            long done = System.nanoTime();
            Path target = new Path(output + "/" + relative(file._1(), input));
            FileSystem fs = target.getFileSystem(hadoop);
            // The results only: no checksum files beside them on a local file system.
            fs.setWriteChecksum(false);
            try (FSDataOutputStream out = fs.create(target, true)) {
                out.write(filtered);
            }
            counts[0]++;
            counts[1] += filtered.length;
            counts[2] += read - start;
            counts[3] += done - read;
            counts[4] += System.nanoTime() - done;
        }
        return Collections.singletonList(new Tuple2<>(SparkEnv.get().executorId(), counts)).iterator();
    }

    private static String qualified(String folder, Configuration hadoop) throws IOException {
        Path path = new Path(folder);
        return path.getFileSystem(hadoop).makeQualified(path).toString();
    }

    private static String relative(String file, String folder) {
        if (!file.startsWith(folder + "/")) throw new IllegalStateException(file + " is not under " + folder);
        return file.substring(folder.length() + 1);
    }
}
