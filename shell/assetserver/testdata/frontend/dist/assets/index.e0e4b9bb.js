console.log("velmo");
